/*
 * Tests the brightness/contrast lookup table and its application to whole pictures. It then holds
 * the hue/saturation step against `referenceHueSat`, a double-precision HSL definition with the
 * truncation rules written out. That comparison is run over all 2^24 colours, at many settings
 * including extreme ones, and for each CPU-level kernel separately. The kernel runs start at an
 * odd byte offset with guard bytes around them, so a write outside the run fails the test.
 */
#include "imaging/kernels/colour_adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace tarn::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Contrast 100 with brightness 0 is the identity, contrast 0 flattens every input to 127, and
// results are clamped to 0..255.
TEST(BrightnessContrast, TableCases) {
    const struct {
        int brightness, contrast, in, out;
    } cases[] = {
        {0, 100, 0, 0},    {0, 100, 200, 200},  {100, 100, 100, 227}, {100, 100, 200, 255},
        {0, 0, 3, 127},    {0, 0, 250, 127},    {0, 50, 227, 177},    {0, 50, 26, 76},
        {0, 99, 227, 226}, {0, 101, 227, 230},  {0, 150, 137, 160},   {0, 150, 227, 255},
        {0, 200, 117, 47}, {-100, 100, 130, 3}, {-50, 100, 30, 0},    {7, 100, 10, 18},
    };
    // The table is indexed by input byte and holds that byte's output.
    for (const auto& c : cases)
        EXPECT_EQ(brightnessContrastTable(c.brightness, c.contrast)[c.in], c.out)
            << "b=" << c.brightness << " c=" << c.contrast << " v=" << c.in;
}

// A 5-pixel row is 15 bytes, not a multiple of 4; every byte, including the last of an exact-size
// buffer, must go from 100 to 227, as in the table.
TEST(BrightnessContrast, AppliesToEveryByteOfOddWidthPicture) {
    Bytes rgb(5 * 3 * 3, 100);  // exact size, width not a multiple of 4
    applyBrightnessContrast(rgb.data(), 5, 3, 100, 100);
    EXPECT_EQ(rgb, Bytes(rgb.size(), 227));
}

// One pixel in an exact-size buffer, read back in blue, green, red order.
std::array<int, 3> hueSat(std::array<int, 3> bgr, int hue, int sat) {
    Bytes px{static_cast<std::uint8_t>(bgr[0]), static_cast<std::uint8_t>(bgr[1]), static_cast<std::uint8_t>(bgr[2])};
    applyHueSaturation(px.data(), 1, 1, hue, sat);
    return {px[0], px[1], px[2]};
}

// 100/100 is the neutral setting, and it can still lower a grey by one through truncation.
TEST(HueSaturation, Cases) {
    using P = std::array<int, 3>;
    const struct {
        P in;
        int hue, sat;
        P out;
    } cases[] = {
        {{33, 33, 33}, 100, 100, {32, 32, 32}},    // truncation just below 33
        {{0, 255, 0}, 50, 100, {0, 255, 254}},     // green hue halved: yellowish
        {{30, 60, 200}, 100, 0, {115, 115, 115}},  // saturation 0: grey of L
        {{30, 60, 200}, 100, 100, {30, 60, 200}},  {{30, 60, 200}, 150, 60, {64, 91, 165}},
        {{200, 100, 50}, -20, 300, {222, 0, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(hueSat(c.in, c.hue, c.sat), c.out) << c.hue << "/" << c.sat;

    // With neutral settings every grey stays grey and either keeps its value or loses one; exactly
    // 24 of the 256 lose one.
    int greysLosingOne = 0;
    for (int v = 0; v < 256; ++v) {
        const P out = hueSat({v, v, v}, 100, 100);
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(out[1], out[2]);
        EXPECT_TRUE(out[0] == v || out[0] == v - 1);
        greysLosingOne += out[0] != v;
    }
    EXPECT_EQ(greysLosingOne, 24);
}

// The width is the pixel count and the height 1, so the whole grid is one row; no byte may move by
// more than 1.
TEST(HueSaturation, NeutralSettingsChangeNoColourByMoreThanOne) {
    Bytes rgb;
    for (int b = 0; b < 256; b += 5)
        for (int g = 0; g < 256; g += 3)
            for (int r = 0; r < 256; r += 7) rgb.insert(rgb.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
    const Bytes in = rgb;
    applyHueSaturation(rgb.data(), static_cast<int>(rgb.size() / 3), 1, 100, 100);
    for (std::size_t i = 0; i < rgb.size(); ++i) ASSERT_LE(std::abs(int(rgb[i]) - int(in[i])), 1) << i;
}

// The hue/saturation step written from its definition, one pixel at a time,
// with the branches as stated.
std::array<int, 3> referenceHueSat(int B, int G, int R, int hue, int sat) {
    // Settings are rescaled so that 128 is neutral, in 64-bit integers with truncation, e.g. 90
    // becomes 115 and 130 becomes 166; the widening keeps the largest `int` settings from
    // overflowing.
    const long long hf = static_cast<long long>(hue) * 128 / 100, sf = static_cast<long long>(sat) * 128 / 100;
    const double k = 1.0 / 255.0;
    const double r = R * k, g = G * k, b = B * k;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double L = (mx + mn) / 2.0;
    double H = 0.0, S = 0.0;
    // Greys keep hue and saturation at 0.
    if (mx != mn) {
        const double d = mx - mn;
        S = L < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
        const double h = r == mx ? (g - b) / d : (g == mx ? (b - r) / d + 2.0 : (r - g) / d + 4.0);
        H = h / 6.0;
        // A hue computed from a negative sector is wrapped into 0..1.
        if (H < 0.0) H += 1.0;
    }
    // The scaling is skipped at exactly 128, so neutral settings leave H and S bit-for-bit
    // unchanged.
    if (hf != 128) H = static_cast<double>(hf) * H / 128.0;
    if (sf != 128) S = static_cast<double>(sf) * S / 128.0;
    // Truncates to 0..255 after scaling, then sends anything above 254 to 255 and below 1 to 0.
    auto byte = [](double x) {
        const double v = std::trunc(x * 255.0);
        return v > 254.0 ? 255 : (v < 1.0 ? 0 : static_cast<int>(v));
    };
    // Zero saturation, including after scaling, gives a grey of L.
    if (S == 0.0) return {byte(L), byte(L), byte(L)};
    // The usual HSL-to-RGB helpers: q and p bound the channel, and `c` places a shifted hue on the
    // piecewise ramp.
    const double q = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
    const double p = 2.0 * L - q;
    auto c = [&](double t) {
        if (t < 0.0) t += 1.0;
        if (t > 1.0) t -= 1.0;
        if (6.0 * t < 1.0) return p + (q - p) * 6.0 * t;
        if (2.0 * t < 1.0) return q;
        if (3.0 * t < 2.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
        return p;
    };
    // Returned in buffer order: blue from H - 1/3, green from H, red from H + 1/3.
    return {byte(c(H - 1.0 / 3.0)), byte(c(H)), byte(c(H + 1.0 / 3.0))};
}

// Runs the step over the pixels and compares each with the reference.
void expectMatchesReference(Bytes rgb, int hue, int sat) {
    // Keeps the input, because the step overwrites the buffer, and stops reporting after five
    // mismatches.
    const Bytes in = rgb;
    const int pixels = static_cast<int>(rgb.size() / 3);
    applyHueSaturation(rgb.data(), pixels, 1, hue, sat);
    int mismatches = 0;
    for (int i = 0; i < pixels && mismatches < 5; ++i) {
        const auto want = referenceHueSat(in[3 * i], in[3 * i + 1], in[3 * i + 2], hue, sat);
        const std::array<int, 3> got{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << "hue " << hue << " sat " << sat << " bgr " << int(in[3 * i]) << "," << int(in[3 * i + 1])
                          << "," << int(in[3 * i + 2]) << ": got " << got[0] << "," << got[1] << "," << got[2]
                          << " want " << want[0] << "," << want[1] << "," << want[2];
        }
    }
}

// One picture with every colour, at the neutral and one non-neutral setting.
TEST(HueSaturation, EveryColourMatchesTheDefinition) {
    // All 2^24 colours in one picture (also covers the batch tails: the
    // count is no multiple of anything but a power of two, so the odd-sized
    // pictures below do that).
    Bytes all(std::size_t{3} << 24);
    // Blue takes the low byte of the colour index, green the middle and red the high byte.
    for (std::size_t c = 0; c < (std::size_t{1} << 24); ++c) {
        all[3 * c] = static_cast<std::uint8_t>(c);
        all[3 * c + 1] = static_cast<std::uint8_t>(c >> 8);
        all[3 * c + 2] = static_cast<std::uint8_t>(c >> 16);
    }
    for (auto [hue, sat] : {std::pair{100, 100}, std::pair{90, 130}}) expectMatchesReference(all, hue, sat);
}

// Each instruction-set kernel the processor runs, not only the one picked:
// every colour, then runs of every short length from an odd start with guard
// bytes around them (the padded tail, a wrong lane or a stray write shows).
TEST(HueSaturation, EveryKernelMatchesTheDefinition) {
    // The channel order differs from the previous test, so a different channel changes fastest.
    Bytes all(std::size_t{3} << 24);
    for (std::size_t c = 0; c < (std::size_t{1} << 24); ++c) {
        all[3 * c] = static_cast<std::uint8_t>(c >> 8);
        all[3 * c + 1] = static_cast<std::uint8_t>(c >> 16);
        all[3 * c + 2] = static_cast<std::uint8_t>(c);
    }
    std::mt19937 gen(3);
    // 40 pixels need 120 bytes; the extra two are guards in front of and behind the longest run.
    Bytes noise(3 * 40 + 2);
    for (auto& v : noise) v = static_cast<std::uint8_t>(gen());
    const int hue = 90, sat = 130;

    for (auto level : {CpuLevel::Baseline, CpuLevel::Ssse3, CpuLevel::Avx2, CpuLevel::Avx512}) {
        if (!cpuHas(level)) continue;
        SCOPED_TRACE(static_cast<int>(level));
        Bytes rgb = all;
        hueSaturationPixels(rgb.data(), rgb.size() / 3, hue, sat, level);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            const auto want = referenceHueSat(all[i], all[i + 1], all[i + 2], hue, sat);
            ASSERT_TRUE(rgb[i] == want[0] && rgb[i + 1] == want[1] && rgb[i + 2] == want[2]) << "pixel " << i / 3;
        }
        for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
            Bytes buf = noise;
            // Starting one byte in gives an odd start address and leaves a guard byte in front.
            hueSaturationPixels(buf.data() + 1, pixels, hue, sat, level);
            for (std::size_t i = 0; i < buf.size(); ++i) {
                // For i = 0 this wraps to the largest `size_t`, which the `i >= 1` test rejects.
                const std::size_t at = i - 1;  // wraps for the guard byte in front
                if (i >= 1 && at < 3 * pixels) {
                    const std::uint8_t* px = &noise[1 + at / 3 * 3];
                    // `at / 3 * 3` finds the start of the pixel and `at % 3` picks its channel
                    // from the reference.
                    ASSERT_EQ(buf[i], referenceHueSat(px[0], px[1], px[2], hue, sat)[at % 3]) << pixels << ", " << i;
                } else {
                    ASSERT_EQ(buf[i], noise[i]) << pixels << " pixels, guard byte " << i;
                }
            }
        }
    }
}

// Settings include zero, negative, very large and largest-`int` values, which the 64-bit rescale
// in the reference absorbs.
TEST(HueSaturation, RandomColoursMatchTheDefinitionAtManySettings) {
    std::mt19937 gen(11);
    const std::pair<int, int> settings[] = {{0, 0},    {50, 100},   {100, 0},     {100, 300},      {-20, 300},
                                            {250, 40}, {-100, -50}, {1000, 1000}, {7, 2147483647}, {-2147483647, 100}};
    for (auto [hue, sat] : settings) {
        // 20011 pixels, so batched kernels must finish with a partial batch.
        Bytes rgb(3 * 20011);  // a pixel count no batch size divides
        for (auto& v : rgb) v = static_cast<std::uint8_t>(gen());
        // Greys and two-equal-channel colours take the tie branches.
        for (std::size_t i = 0; i + 2 < 300; i += 3) rgb[i + 1] = rgb[i + (i / 3) % 2 * 2];
        expectMatchesReference(rgb, hue, sat);
    }
}

}  // namespace
}  // namespace tarn::imaging
