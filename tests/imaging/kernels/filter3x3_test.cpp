/*
 * Checks the 3×3 convolution filter against a plain whole-picture reference. The reference reads
 * only the unfiltered input copy, truncates each sum by the divisor, adds the offset, clamps to
 * 0–255, and leaves the one-pixel border untouched. Each test calls `applyFilter3x3` with a
 * scratch buffer sized by `filterScratchBytes`. The tests cover random pictures on each
 * instruction-set kernel, flat pictures, single-pixel rounding cases, and refusals that must leave
 * the picture unchanged.
 */
#include "imaging/kernels/filter3x3.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarn::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Whole-picture working copy, as the filter is described.
Bytes reference(const Bytes& in, int w, int h, const FilterKernel& k) {
    // The border rows and columns are never written, so they keep their input values in `out`.
    Bytes out = in;
    const int rowBytes = 3 * w;
    for (int m = 1; m <= h - 2; ++m)
        for (int x = 1; x <= w - 2; ++x)
            for (int c = 0; c < 3; ++c) {
                long long sum = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        sum += k.k[3 * a + b] * in[(m - 1 + a) * rowBytes + 3 * (x - 1 + b) + c];
                // Integer division truncates toward zero before the offset is added.
                long long v = sum / k.divisor + k.offset;
                out[m * rowBytes + 3 * x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
    return out;
}

int apply(Bytes& rgb, int w, int h, const FilterKernel& k) {
    // The scratch buffer is sized exactly for width `w`. The return code of `applyFilter3x3` is
    // passed through to the caller.
    Bytes scratch(filterScratchBytes(w));
    return applyFilter3x3(rgb.data(), w, h, k, scratch.data(), scratch.size());
}

constexpr FilterKernel kOdd{{3, -7, 1, 0, 5, -2, 4, 1, -6}, -3, 40};  // not built in: the generic path

// Every instruction-set kernel the processor runs; widths give long vector
// bodies and tails of many lengths.
TEST(Filter3x3, MatchesWholeCopyReferenceOnRandomPictures) {
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> d(0, 255);
    for (auto level : {CpuLevel::Baseline, CpuLevel::Ssse3, CpuLevel::Avx2, CpuLevel::Avx512}) {
        if (!cpuHas(level)) continue;
        for (const FilterKernel* k : {&kSharpen, &kMeanRemoval, &kEmboss, &kEdgeDetect, &kGaussBlur, &kOdd})
            for (auto [w, h] : {std::pair{3, 3}, {6, 5}, {37, 11}, {64, 4}, {101, 4}, {150, 3}}) {
                Bytes rgb(std::size_t(w) * h * 3);
                for (auto& v : rgb) v = static_cast<std::uint8_t>(d(gen));
                const Bytes expected = reference(rgb, w, h, *k);
                Bytes scratch(filterScratchBytes(w));
                EXPECT_EQ(applyFilter3x3(rgb.data(), w, h, *k, scratch.data(), scratch.size(), level), 0);
                EXPECT_EQ(rgb, expected) << w << "x" << h << " divisor " << k->divisor << " level "
                                         << static_cast<int>(level);
            }
    }
}

TEST(Filter3x3, UniformPicture) {
    const int w = 7, h = 5, v = 90;
    const struct {
        const FilterKernel* k;
        int inside;
    } cases[] = {{&kSharpen, v}, {&kMeanRemoval, v}, {&kGaussBlur, v}, {&kEmboss, 127}, {&kEdgeDetect, 127}};
    for (const auto& c : cases) {
        Bytes rgb(w * h * 3, v);
        apply(rgb, w, h, *c.k);
        for (int m = 0; m < h; ++m)
            for (int x = 0; x < w; ++x) {
                const bool border = m == 0 || m == h - 1 || x == 0 || x == w - 1;
                for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rgb[(m * w + x) * 3 + ch], border ? v : c.inside);
            }
    }
}

TEST(Filter3x3, SinglePixelAndRoundingCases) {
    // Edge detect of one bright pixel on black.
    Bytes rgb(5 * 5 * 3, 0);
    // `at` addresses only channel 1 of the 5×5 picture, so the other channels stay zero
    // throughout.
    auto at = [&](int m, int x) -> std::uint8_t& { return rgb[(m * 5 + x) * 3 + 1]; };
    at(2, 2) = 255;
    apply(rgb, 5, 5, kEdgeDetect);
    EXPECT_EQ(at(2, 2), 255);
    EXPECT_EQ(at(1, 1), 0);
    EXPECT_EQ(at(3, 3), 0);
    EXPECT_EQ(at(1, 2), 127);
    EXPECT_EQ(at(2, 3), 127);

    // Gaussian weighted sum 15: 15 / 16 is 0.
    Bytes blur(3 * 3 * 3, 0);
    blur[(1 * 3 + 1) * 3] = 3;  // weight 4 -> 12
    blur[(0 * 3 + 1) * 3] = 1;  // weight 2 -> 2
    blur[(0 * 3 + 0) * 3] = 1;  // weight 1 -> 1
    apply(blur, 3, 3, kGaussBlur);
    EXPECT_EQ(blur[(1 * 3 + 1) * 3], 0);

    // Sharpen sum 11*1 - 2*(2+2+2+2) = -5: -5 / 3 = -1, clamped to 0.
    Bytes sharp(3 * 3 * 3, 0);
    for (int pos : {1, 3, 5, 7}) sharp[pos * 3] = 2;
    sharp[4 * 3] = 1;
    apply(sharp, 3, 3, kSharpen);
    EXPECT_EQ(sharp[(1 * 3 + 1) * 3], 0);
}

TEST(Filter3x3, RefusalsLeavePictureUnchanged) {
    // The 6×4 buffer holds 72 bytes, which is also the size needed by the 2×12 and 12×2 calls
    // below.
    Bytes rgb(6 * 4 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes before = rgb;
    FilterKernel zero = kSharpen;
    zero.divisor = 0;
    // A zero divisor is refused with -1.
    EXPECT_EQ(apply(rgb, 6, 4, zero), -1);
    Bytes small(filterScratchBytes(6) - 1);
    // A scratch buffer one byte short of `filterScratchBytes` is refused with -2.
    EXPECT_EQ(applyFilter3x3(rgb.data(), 6, 4, kSharpen, small.data(), small.size()), -2);
    // A picture with fewer than 3 rows or columns has no interior. The call succeeds with 0 but
    // writes nothing.
    EXPECT_EQ(apply(rgb, 2, 12, kSharpen), 0);  // no interior
    EXPECT_EQ(apply(rgb, 12, 2, kSharpen), 0);
    EXPECT_EQ(rgb, before);
}

}  // namespace
}  // namespace tarn::imaging
