/*
 * Checks the brightness/contrast lookup table against worked values and checks that the in-place
 * brightness/contrast and hue/saturation passes touch every byte of packed 3-byte pixels. Grey
 * inputs at neutral hue and saturation 100/100 must stay grey and drop by at most one, and a
 * colour sweep must change by no more than one per byte.
 */
#include "imaging/colour_adjust.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace tarn::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BrightnessContrast, TableCases) {
    const struct {
        int brightness, contrast, in, out;
    } cases[] = {
        {0, 100, 0, 0},     {0, 100, 200, 200},  {100, 100, 100, 227}, {100, 100, 200, 255}, {0, 0, 3, 127},
        {0, 0, 250, 127},   {0, 50, 227, 177},   {0, 50, 26, 76},      {0, 99, 227, 226},    {0, 101, 227, 230},
        {0, 150, 137, 160}, {0, 150, 227, 255},  {0, 200, 117, 47},    {-100, 100, 130, 3},  {-50, 100, 30, 0},
        {7, 100, 10, 18},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brightnessContrastTable(c.brightness, c.contrast)[c.in], c.out)
            << "b=" << c.brightness << " c=" << c.contrast << " v=" << c.in;
}

TEST(BrightnessContrast, AppliesToEveryByteOfOddWidthPicture) {
    // 5 x 3 pixels of 3 bytes is exactly 45 bytes with no row padding, so every byte, including
    // the last, must become 227, matching the table row for 100/100 at input 100.
    Bytes rgb(5 * 3 * 3, 100);  // exact size, width not a multiple of 4
    applyBrightnessContrast(rgb.data(), 5, 3, 100, 100);
    EXPECT_EQ(rgb, Bytes(rgb.size(), 227));
}

// Runs a single pixel, given in B, G, R order, through applyHueSaturation.
std::array<int, 3> hueSat(std::array<int, 3> bgr, int hue, int sat) {
    Bytes px{static_cast<std::uint8_t>(bgr[0]), static_cast<std::uint8_t>(bgr[1]), static_cast<std::uint8_t>(bgr[2])};
    applyHueSaturation(px.data(), 1, 1, hue, sat);
    return {px[0], px[1], px[2]};
}

TEST(HueSaturation, Cases) {
    using P = std::array<int, 3>;
    const struct {
        P in;
        int hue, sat;
        P out;
    } cases[] = {
        {{33, 33, 33}, 100, 100, {32, 32, 32}},   // truncation just below 33
        {{0, 255, 0}, 50, 100, {0, 255, 254}},    // green hue halved: yellowish
        {{30, 60, 200}, 100, 0, {115, 115, 115}}, // saturation 0: grey of L
        {{30, 60, 200}, 100, 100, {30, 60, 200}},
        {{30, 60, 200}, 150, 60, {64, 91, 165}},
        {{200, 100, 50}, -20, 300, {222, 0, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(hueSat(c.in, c.hue, c.sat), c.out) << c.hue << "/" << c.sat;

    int greysLosingOne = 0;
    for (int v = 0; v < 256; ++v) {
        const P out = hueSat({v, v, v}, 100, 100);
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(out[1], out[2]);
        EXPECT_TRUE(out[0] == v || out[0] == v - 1);
        greysLosingOne += out[0] != v;
    }
    // Exactly 24 of the 256 grey levels come out one lower.
    EXPECT_EQ(greysLosingOne, 24);
}

TEST(HueSaturation, NeutralSettingsChangeNoColourByMoreThanOne) {
    Bytes rgb;
    for (int b = 0; b < 256; b += 5)
        for (int g = 0; g < 256; g += 3)
            for (int r = 0; r < 256; r += 7) rgb.insert(rgb.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
    const Bytes in = rgb;
    // The whole sweep is treated as one row, with a width equal to its pixel count.
    applyHueSaturation(rgb.data(), static_cast<int>(rgb.size() / 3), 1, 100, 100);
    for (std::size_t i = 0; i < rgb.size(); ++i) ASSERT_LE(std::abs(int(rgb[i]) - int(in[i])), 1) << i;
}

}  // namespace
}  // namespace tarn::imaging
