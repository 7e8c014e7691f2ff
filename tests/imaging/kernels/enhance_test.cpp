/*
 * Checks the pixel enhancement against a float reference built here from its definition.
 * `referenceEnhance` works one pixel at a time: it converts blue, green and red to hue, saturation
 * and lightness, adds the level to the 0–255 saturation with wrap-around, and converts back.
 * `expectMatchesReference` runs `applyEnhance` over a buffer and compares each pixel with the
 * reference. The tests cover fixed cases, level zero, all 2^24 colours, each instruction-set
 * kernel with guard bytes, and random pixels at other levels.
 */
#include "imaging/kernels/enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace tarn::imaging {
namespace {

using P = std::array<int, 3>;

// Runs `applyEnhance` on a one-by-one picture and returns the three bytes in the same blue, green,
// red order. `level` is cast to a byte, so only 0–255 is meaningful.
P enhance(P bgr, int level) {
    std::vector<std::uint8_t> px{std::uint8_t(bgr[0]), std::uint8_t(bgr[1]), std::uint8_t(bgr[2])};
    applyEnhance(px.data(), 1, 1, static_cast<std::uint8_t>(level));
    return {px[0], px[1], px[2]};
}

TEST(Enhance, Cases) {
    const struct {
        P in;
        int level;
        P out;
    } cases[] = {
        {{100, 100, 100}, 50, {80, 80, 119}},  // grey gains saturation 50 at hue 0: red tint
        {{8, 57, 156}, 40, {77, 80, 86}},      // s = 230 wraps to 14: nearly grey
        {{0, 255, 0}, 1, {127, 127, 127}},     // s = 255 wraps to 0
        {{30, 60, 200}, 25, {18, 50, 211}},    {{250, 10, 128}, 90, {168, 91, 127}},
        {{12, 200, 199}, 255, {12, 197, 199}},
    };
    // The level is streamed with a failure, so the failing case can be found.
    for (const auto& c : cases) EXPECT_EQ(enhance(c.in, c.level), c.out) << c.level;
}

TEST(Enhance, LevelZeroLeavesPictureUnchanged) {
    // The 6×2 picture has 36 bytes, filled with `i * 37` modulo 256. This gives varied channels,
    // including greys and saturated colours.
    std::vector<std::uint8_t> rgb(6 * 2 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37);
    const auto before = rgb;
    applyEnhance(rgb.data(), 6, 2, 0);
    EXPECT_EQ(rgb, before);
    // The same buffer is enhanced again, this time at a non-zero level. The output must differ
    // from the original, so the no-change result at level 0 cannot come from a function that does
    // nothing.
    applyEnhance(rgb.data(), 6, 2, 30);  // width 6: exact-size buffer
    EXPECT_NE(rgb, before);
}

// The enhancement written from its definition, one pixel at a time, with the
// branches as stated; returns blue, green, red.
P referenceEnhance(int B, int G, int R, int level) {
    // `sigma` runs from 0 to 510, so `L` is lightness in 0–1.
    const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const int delta = mx - mn, sigma = mx + mn;
    const float L = static_cast<float>(sigma) / 510.0f;
    float H = 0.0f, S = 0.0f;
    if (delta != 0) {
        const float d = static_cast<float>(delta);
        // Saturation uses `sigma` below half lightness and `510 - sigma` above it. A grey pixel
        // (`delta` 0) keeps `S` and `H` at 0.
        S = L <= 0.5f ? d / static_cast<float>(sigma) : d / (510.0f - static_cast<float>(sigma));
        const float rp = static_cast<float>(mx - R) / d, gp = static_cast<float>(mx - G) / d,
                    bp = static_cast<float>(mx - B) / d;
        // The three checks are not exclusive. When channels tie for the maximum, the later check
        // wins, so blue takes precedence over green, and green over red.
        if (R == mx) H = (bp + 6.0f - gp) * 60.0f;
        if (G == mx) H = (rp + 2.0f - bp) * 60.0f;
        if (B == mx) H = (gp + 4.0f - rp) * 60.0f;
        if (H > 360.0f) H -= 360.0f;
    }
    const int h = static_cast<int>(H * 0.7083333f);
    // The saturation wraps rather than clamps. For example, S*255 = 230 plus level 40 gives 270,
    // and 270 % 256 is 14, which is the nearly-grey case in the table.
    const int s = (static_cast<int>(S * 255.0f) + level) % 256;
    const int l = static_cast<int>(L * 255.0f);
    const float sig = static_cast<float>(s) * 0.003921569f, lam = static_cast<float>(l) * 0.003921569f;
    // `low` keeps only the low byte of the truncated value, so results are taken modulo 256 rather
    // than clamped.
    auto low = [](float v) { return static_cast<int>(v) & 0xFF; };
    // With zero saturation, all three channels get the same lightness byte.
    if (sig == 0.0f) return {low(lam * 255.0f), low(lam * 255.0f), low(lam * 255.0f)};
    const float q = lam > 0.5f ? lam + sig - lam * sig : lam * (1.0f + sig);
    const float p = 2.0f * lam - q;
    const float eta = static_cast<float>(h * 360) * 0.003921569f;
    auto f = [&](float t) {
        // `t` is brought back into 0–360 once in each direction. The offsets of ±120 never push it
        // further than one turn.
        if (t > 360.0f) t -= 360.0f;
        if (t < 0.0f) t += 360.0f;
        if (t < 60.0f) return low((p + (q - p) * t * 0.016666668f) * 255.0f);
        if (t < 180.0f) return low(q * 255.0f);
        if (t < 240.0f) return low((p + (q - p) * (240.0f - t) * 0.016666668f) * 255.0f);
        return low(p * 255.0f);
    };
    // The three hue offsets give the blue, green and red outputs, in that order.
    return {f(eta - 120.0f), f(eta), f(eta + 120.0f)};
}

// `rgb` is taken by value, so the caller's buffer stays untouched and `in` keeps the original
// bytes. The whole buffer is treated as one row of `pixels` pixels.
void expectMatchesReference(std::vector<std::uint8_t> rgb, int level) {
    const auto in = rgb;
    const int pixels = static_cast<int>(rgb.size() / 3);
    applyEnhance(rgb.data(), pixels, 1, static_cast<std::uint8_t>(level));
    int mismatches = 0;
    // Reporting stops after five mismatches. A systematic error would otherwise flood the log with
    // millions of failures.
    for (int i = 0; i < pixels && mismatches < 5; ++i) {
        const P want = referenceEnhance(in[3 * i], in[3 * i + 1], in[3 * i + 2], level);
        const P got{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << "level " << level << " bgr " << int(in[3 * i]) << "," << int(in[3 * i + 1]) << ","
                          << int(in[3 * i + 2]) << ": got " << got[0] << "," << got[1] << "," << got[2] << " want "
                          << want[0] << "," << want[1] << "," << want[2];
        }
    }
}

TEST(Enhance, EveryColourMatchesTheDefinition) {
    // The buffer is 3 × 2^24 bytes, one pixel for each colour. Channel 0 holds bits 0–7 of the
    // index, channel 1 bits 8–15, and channel 2 bits 16–23.
    std::vector<std::uint8_t> all(std::size_t{3} << 24);
    for (std::size_t c = 0; c < (std::size_t{1} << 24); ++c) {
        all[3 * c] = static_cast<std::uint8_t>(c);
        all[3 * c + 1] = static_cast<std::uint8_t>(c >> 8);
        all[3 * c + 2] = static_cast<std::uint8_t>(c >> 16);
    }
    for (int level : {40, 200}) expectMatchesReference(all, level);
}

// Each instruction-set kernel the processor runs, not only the one picked:
// every colour, then runs of every short length from an odd start with guard
// bytes around them (the padded tail, a wrong lane or a stray write shows).
TEST(Enhance, EveryKernelMatchesTheDefinition) {
    std::vector<std::uint8_t> all(std::size_t{3} << 24);
    for (std::size_t c = 0; c < (std::size_t{1} << 24); ++c) {
        // The channels are assigned from the index bits in a different order than the previous
        // test. Every colour still appears exactly once.
        all[3 * c] = static_cast<std::uint8_t>(c >> 16);
        all[3 * c + 1] = static_cast<std::uint8_t>(c);
        all[3 * c + 2] = static_cast<std::uint8_t>(c >> 8);
    }
    std::mt19937 gen(4);
    // The buffer holds 122 bytes: one guard byte in front, 120 bytes for up to 40 pixels, and at
    // least one guard byte behind.
    std::vector<std::uint8_t> noise(3 * 40 + 2);
    for (auto& v : noise) v = static_cast<std::uint8_t>(gen());
    const int level = 40;

    for (auto cpu : {CpuLevel::Baseline, CpuLevel::Ssse3, CpuLevel::Avx2, CpuLevel::Avx512}) {
        // Kernels the processor cannot run are skipped. The trace records which level failed.
        if (!cpuHas(cpu)) continue;
        SCOPED_TRACE(static_cast<int>(cpu));
        auto rgb = all;
        enhancePixels(rgb.data(), rgb.size() / 3, level, cpu);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            const P want = referenceEnhance(all[i], all[i + 1], all[i + 2], level);
            // `ASSERT` stops at the first wrong pixel, so at most one failure is reported per
            // kernel.
            ASSERT_TRUE(rgb[i] == want[0] && rgb[i + 1] == want[1] && rgb[i + 2] == want[2]) << "pixel " << i / 3;
        }
        for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
            auto buf = noise;
            // The pixels start at offset 1, so the vector kernels see an address one byte past the
            // buffer's start.
            enhancePixels(buf.data() + 1, pixels, level, cpu);
            for (std::size_t i = 0; i < buf.size(); ++i) {
                // For i = 0, `at` wraps to the largest `size_t`. That fails the range test and
                // takes the guard branch.
                const std::size_t at = i - 1;  // wraps for the guard byte in front
                if (i >= 1 && at < 3 * pixels) {
                    // `at / 3 * 3` rounds down to the start of the pixel. For example, i = 5 gives
                    // at = 4, the pixel at `noise[4]`, and channel 1.
                    const std::uint8_t* px = &noise[1 + at / 3 * 3];
                    ASSERT_EQ(buf[i], referenceEnhance(px[0], px[1], px[2], level)[at % 3]) << pixels << ", " << i;
                } else {
                    ASSERT_EQ(buf[i], noise[i]) << pixels << " pixels, guard byte " << i;
                }
            }
        }
    }
}

TEST(Enhance, RandomColoursMatchTheDefinitionAtOtherLevels) {
    std::mt19937 gen(3);
    for (int level : {1, 25, 128, 255}) {
        // A pixel count of 20011 leaves a remainder after any batch size, so the tail path runs.
        std::vector<std::uint8_t> rgb(3 * 20011);  // a pixel count no batch size divides
        for (auto& v : rgb) v = static_cast<std::uint8_t>(gen());
        // Greys and two-equal-channel colours take the tie branches.
        for (std::size_t i = 0; i + 2 < 300; i += 3) rgb[i + 1] = rgb[i + (i / 3) % 2 * 2];
        expectMatchesReference(rgb, level);
    }
}

}  // namespace
}  // namespace tarn::imaging
