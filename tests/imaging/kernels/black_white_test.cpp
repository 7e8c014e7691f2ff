#include "imaging/kernels/black_white.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarn::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BlackWhite, GreyFromWeightedSum) {
    const struct {
        int b, g, r, grey;
    } cases[] = {{10, 20, 30, 22}, {255, 255, 255, 255}, {0, 0, 0, 0},    {9, 0, 0, 0},
                 {0, 0, 255, 76},  {255, 0, 0, 25},      {0, 255, 0, 153}};
    for (const auto& c : cases) {
        Bytes px{static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.r)};
        applyBlackWhite(px.data(), 1, 1);
        EXPECT_EQ(px, Bytes(3, static_cast<std::uint8_t>(c.grey))) << c.b << "," << c.g << "," << c.r;
    }
}

TEST(BlackWhite, ExactDivisionOverManyColours) {
    // Every (blue, green) pair with a red derived from both: covers every sum.
    Bytes rgb;
    for (int b = 0; b < 256; ++b)
        for (int g = 0; g < 256; ++g) {
            rgb.push_back(static_cast<std::uint8_t>(b));
            rgb.push_back(static_cast<std::uint8_t>(g));
            rgb.push_back(static_cast<std::uint8_t>((b * 31 + g * 17) & 255));
        }
    const Bytes in = rgb;
    applyBlackWhite(rgb.data(), 256, 256);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        const int grey = (in[i] + 6 * in[i + 1] + 3 * in[i + 2]) / 10;
        ASSERT_EQ(rgb[i], grey);
        ASSERT_EQ(rgb[i + 1], grey);
        ASSERT_EQ(rgb[i + 2], grey);
    }
}

int formulaGrey(const std::uint8_t* px) { return (px[0] + 6 * px[1] + 3 * px[2]) / 10; }

// Every kernel the processor runs, held against the formula: all colours in
// one run, then short runs of every length from an odd start, with guard
// bytes around them, so a wrong lane, a wrong tail or a stray write shows.
TEST(BlackWhite, EveryKernelMatchesFormula) {
    Bytes all(std::size_t{3} << 24);
    for (std::size_t c = 0; c < (std::size_t{1} << 24); ++c) {
        all[3 * c] = static_cast<std::uint8_t>(c >> 16);
        all[3 * c + 1] = static_cast<std::uint8_t>(c);
        all[3 * c + 2] = static_cast<std::uint8_t>(c >> 8);
    }
    std::mt19937 gen(5);
    Bytes noise(3 * 200 + 8);
    for (auto& v : noise) v = static_cast<std::uint8_t>(gen());

    for (auto level : {CpuLevel::Baseline, CpuLevel::Ssse3, CpuLevel::Avx2, CpuLevel::Avx512}) {
        if (!cpuHas(level)) continue;
        SCOPED_TRACE(static_cast<int>(level));
        Bytes rgb = all;
        greyPixels(rgb.data(), rgb.size() / 3, level);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            const int grey = formulaGrey(&all[i]);
            ASSERT_TRUE(rgb[i] == grey && rgb[i + 1] == grey && rgb[i + 2] == grey) << "pixel " << i / 3;
        }
        for (std::size_t pixels = 0; pixels <= 200; ++pixels) {
            Bytes buf = noise;
            greyPixels(buf.data() + 1, pixels, level);
            for (std::size_t i = 0; i < buf.size(); ++i) {
                const std::size_t at = i - 1;  // wraps for the guard byte in front
                const bool inside = i >= 1 && at < 3 * pixels;
                const int want = inside ? formulaGrey(&noise[1 + at / 3 * 3]) : noise[i];
                ASSERT_EQ(buf[i], want) << pixels << " pixels, byte " << i;
            }
        }
    }
}

TEST(BlackWhite, OddWidthStaysInsideBuffer) {
    Bytes rgb(5 * 3 * 3, 200);  // 5 x 3, exact size
    applyBlackWhite(rgb.data(), 5, 3);
    EXPECT_EQ(rgb, Bytes(rgb.size(), 200));
}

TEST(BlackWhite, StandaloneExport) {
    Bytes rgb{10, 20, 30, 1, 2, 3};
    const Bytes before = rgb;
    EXPECT_EQ(convertRgbToBw(rgb.data(), 2, 1, 0), 2);
    EXPECT_EQ(rgb, before);
    EXPECT_EQ(convertRgbToBw(nullptr, 2, 1, 1), 2);
    EXPECT_EQ(convertRgbToBw(rgb.data(), 1, 2, 7), 0);  // packed: the second row is the second pixel
    EXPECT_EQ(rgb, (Bytes{22, 22, 22, 2, 2, 2}));
    EXPECT_EQ(convertRgbToBw(rgb.data(), 0, 5, 1), 0);
}

}  // namespace
}  // namespace tarn::imaging
