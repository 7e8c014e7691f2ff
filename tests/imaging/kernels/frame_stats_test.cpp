// Frame statistics against a plain per-pixel reference: odd and tiny sizes,
// both colour phases, flat and busy pictures, on one thread and in bands, on
// the plain and the vector path.
#include "imaging/kernels/frame_stats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using tarn::imaging::ColourPhase;
using tarn::imaging::CpuLevel;

// The plain path everywhere, and the vector one where the processor has it.
std::vector<CpuLevel> levels() {
    std::vector<CpuLevel> l{CpuLevel::Baseline};
    if (tarn::imaging::cpuHas(CpuLevel::Avx2)) l.push_back(CpuLevel::Avx2);
    return l;
}

QN_FrameStats reference(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& bgr, int w, int h,
                        ColourPhase phase) {
    QN_FrameStats s{};
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) ++s.Histogram[c][bgr[3 * i + c]];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int site = 1;
            if (y % 2 == 0 && x % 2 == 0) site = phase == ColourPhase::RedFirst ? 0 : 2;
            if (y % 2 == 1 && x % 2 == 1) site = phase == ColourPhase::RedFirst ? 2 : 0;
            ++s.RawHistogram[site][raw[y * w + x]];
        }
    const auto g = [&](int x, int y) { return int(bgr[3 * (y * w + x) + 1]); };
    uint64_t sum = 0;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const int64_t l = 4 * g(x, y) - g(x - 1, y) - g(x + 1, y) - g(x, y - 1) - g(x, y + 1);
            sum += uint64_t(l * l);
        }
    if (w > 2 && h > 2) s.FocusScore = double(sum) / (double(w - 2) * (h - 2));
    return s;
}

TEST(FrameStats, MatchesThePlainReference) {
    // Single rows and columns, and widths on both sides of the 16-pixel
    // steps the green rows are taken out in.
    const struct {
        int w, h;
    } sizes[] = {{1, 1},   {2, 2}, {3, 3},  {5, 4},  {7, 3},  {8, 9},  {17, 11}, {64, 48},
                 {333, 7}, {1, 9}, {40, 1}, {15, 4}, {16, 3}, {18, 5}, {33, 6},  {49, 4}};
    std::mt19937 rng(21);
    for (const auto size : sizes)
        for (const auto phase : {ColourPhase::RedFirst, ColourPhase::BlueFirst})
            for (const bool flat : {false, true})
                for (const auto level : levels()) {
                    SCOPED_TRACE(::testing::Message()
                                 << size.w << " x " << size.h << (flat ? " flat" : " busy")
                                 << (phase == ColourPhase::RedFirst ? " red" : " blue") << " level " << int(level));
                    std::vector<uint8_t> raw(std::size_t(size.w) * size.h), bgr(raw.size() * 3);
                    for (auto& v : raw) v = flat ? 255 : uint8_t(rng());
                    for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = flat ? uint8_t(i % 3 * 100) : uint8_t(rng());
                    QN_FrameStats got{};
                    got.Sequence = 77;
                    tarn::imaging::computeFrameStats(raw.data(), bgr.data(), size.w, size.h, phase, got, level);
                    const QN_FrameStats want = reference(raw, bgr, size.w, size.h, phase);
                    EXPECT_EQ(got.Width, uint32_t(size.w));
                    EXPECT_EQ(got.Height, uint32_t(size.h));
                    EXPECT_EQ(got.Sequence, 77u) << "left to the caller";
                    for (int c = 0; c < 3; ++c)
                        for (int v = 0; v < 256; ++v) {
                            ASSERT_EQ(got.Histogram[c][v], want.Histogram[c][v]) << "channel " << c << " value " << v;
                            ASSERT_EQ(got.RawHistogram[c][v], want.RawHistogram[c][v])
                                << "site " << c << " value " << v;
                        }
                    EXPECT_EQ(got.FocusScore, want.FocusScore);
                }
}

TEST(FrameStats, BandsCountWhatOneThreadCounts) {
    // Large enough to be shared out; a width past the focus sum's run length,
    // odd sizes, and more bands than some pictures have rows to spare.
    const struct { int w, h; } sizes[] = {{4103, 67}, {517, 513}, {640, 480}, {70000, 5}};
    tarn::imaging::BandedFrameStats banded(2);
    std::mt19937 rng(17);
    for (const auto size : sizes)
        for (const auto phase : {ColourPhase::RedFirst, ColourPhase::BlueFirst})
            for (const auto level : levels()) {
                SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << " level " << int(level));
                std::vector<uint8_t> raw(std::size_t(size.w) * size.h), bgr(raw.size() * 3);
                for (auto& v : raw) v = uint8_t(rng());
                // Smooth green with noise, as in a picture; the rest random.
                for (std::size_t i = 0; i < bgr.size(); ++i)
                    bgr[i] = i % 3 == 1 ? uint8_t(i / 3 % 200 + rng() % 56) : uint8_t(rng());
                QN_FrameStats got{};
                banded.compute(raw.data(), bgr.data(), size.w, size.h, phase, got, level);
                const QN_FrameStats want = reference(raw, bgr, size.w, size.h, phase);
                EXPECT_EQ(got.Width, uint32_t(size.w));
                EXPECT_EQ(got.Height, uint32_t(size.h));
                for (int c = 0; c < 3; ++c)
                    for (int v = 0; v < 256; ++v) {
                        ASSERT_EQ(got.Histogram[c][v], want.Histogram[c][v]) << "channel " << c << " value " << v;
                        ASSERT_EQ(got.RawHistogram[c][v], want.RawHistogram[c][v]) << "site " << c << " value " << v;
                    }
                EXPECT_EQ(got.FocusScore, want.FocusScore);
            }
}

TEST(FrameStats, LargestLaplacianDoesNotOverflow) {
    // A checkerboard of 0 and 255 in green: every inner pixel gives |L| = 1020,
    // in rows up to twice the focus sum's run length.
    tarn::imaging::BandedFrameStats banded(2);
    for (const auto& [w, h] : {std::pair{2048, 1536}, std::pair{8200, 40}}) {
        std::vector<uint8_t> raw(std::size_t(w) * h), bgr(raw.size() * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bgr[3 * (std::size_t(y) * w + x) + 1] = (x + y) % 2 ? 255 : 0;
        for (const bool inBands : {false, true}) {
            SCOPED_TRACE(::testing::Message() << w << " x " << h << (inBands ? " in bands" : ""));
            QN_FrameStats got{};
            if (inBands)
                banded.compute(raw.data(), bgr.data(), w, h, ColourPhase::RedFirst, got);
            else
                tarn::imaging::computeFrameStats(raw.data(), bgr.data(), w, h, ColourPhase::RedFirst, got);
            EXPECT_EQ(got.FocusScore, 1020.0 * 1020.0);
            EXPECT_EQ(got.Histogram[1][255], uint32_t(w) * h / 2);
            EXPECT_EQ(got.RawHistogram[1][0], uint32_t(w) * h / 2);
        }
    }
}

}  // namespace
