#include "device/frame_fixups.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "device/device_link.h"

namespace tarn::device {
namespace {

std::vector<uint8_t> randomFrame(uint32_t w, uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> f(std::size_t(w) * h);
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    return f;
}

TEST(GainTable, WireValues) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0x00},  {32, 0x20}, {33, 0x51}, {47, 0x5F}, {48, 0x60},
                                                 {49, 0x60}, {50, 0x61}, {63, 0x67}, {64, 0x00}, {255, 0x67}};
    for (auto [gain, wire] : cases) EXPECT_EQ(DeviceLink::wireGain(gain), wire) << "gain " << int(gain);
}

TEST(RepairReadout, RowColumnAndExposureLine) {
    const uint32_t w = 16, h = 480;
    auto frame = randomFrame(w, h, 1);
    const auto before = frame;
    repairReadout(frame.data(), w, h, 10);  // exposure line 220
    auto at = [&](const std::vector<uint8_t>& f, uint32_t r, uint32_t c) { return f[std::size_t(r) * w + c]; };
    for (uint32_t c = 0; c + 1 < w; ++c) EXPECT_EQ(at(frame, 0, c), at(before, 2, c));
    for (uint32_t r = 0; r + 1 < h; ++r) {
        if (r == 220) continue;
        EXPECT_EQ(at(frame, r, w - 1), at(frame, r, w - 3)) << "row " << r;
    }
    EXPECT_EQ(at(frame, h - 1, w - 1), at(before, h - 1, w - 1)) << "the last row keeps its last byte";
    for (uint32_t c = 0; c < w; ++c) {
        const unsigned expect = (unsigned(at(frame, 218, c)) + at(frame, 222, c)) / 2;
        EXPECT_EQ(at(frame, 220, c), expect) << "column " << c;
    }
}

TEST(RepairReadout, ExposureLineOutsideOrAtTheEdges) {
    const uint32_t w = 8, h = 480;
    struct Case {
        uint32_t exposure;
        int changedRow;  // -1: no row changed by the exposure fix
        int sourceRow;   // the row it copies when only one neighbour exists
    } cases[] = {
        {22, -1, -1},   // row 484 lies past the frame
        {21, 462, -1},  // both neighbours exist: averaged
        {0, 0, 2},      // row 0: only the row below exists
    };
    for (const auto& c : cases) {
        auto frame = randomFrame(w, h, 7);
        auto expected = frame;
        repairReadout(frame.data(), w, h, c.exposure);
        // Re-apply the row and column repairs alone for the reference.
        repairReadout(expected.data(), w, h, 1000000);
        if (c.changedRow > 0 && c.sourceRow < 0)
            for (uint32_t x = 0; x < w; ++x)
                expected[c.changedRow * w + x] = static_cast<uint8_t>(
                    (unsigned(expected[(c.changedRow - 2) * w + x]) + expected[(c.changedRow + 2) * w + x]) / 2);
        if (c.sourceRow >= 0)
            for (uint32_t x = 0; x < w; ++x) expected[c.changedRow * w + x] = expected[c.sourceRow * w + x];
        EXPECT_EQ(frame, expected) << "exposure " << c.exposure;
    }
    // The line near the bottom takes the row two above.
    const uint32_t hh = 45;  // exposure 2 -> row 44, the last row
    auto frame = randomFrame(w, hh, 3);
    repairReadout(frame.data(), w, hh, 2);
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(frame[44 * w + x], frame[42 * w + x]);
}

TEST(RepairReadout, HugeExposureDoesNotWrapOntoARow) {
    // 22 * 195225786 wraps to 4 in 32 bits; the line lies far past the frame.
    const uint32_t w = 8, h = 16;
    auto frame = randomFrame(w, h, 5);
    auto reference = frame;
    repairReadout(frame.data(), w, h, 195225786u);
    repairReadout(reference.data(), w, h, 1000000);
    EXPECT_EQ(frame, reference);
}

TEST(RepairReadout, TinyFramesStayInside) {
    // Under ASan any stray access fails the test.
    for (uint32_t w : {1u, 2u, 3u})
        for (uint32_t h : {1u, 2u, 3u}) {
            std::vector<uint8_t> frame(std::size_t(w) * h, 9);
            repairReadout(frame.data(), w, h, 0);
            EXPECT_EQ(frame.size(), std::size_t(w) * h);
        }
}

TEST(Transpose, SmallExample) {
    // Rows A B C D / E F G H / I J K L become A E I / B F J / C G K / D H L.
    const std::vector<uint8_t> src = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'};
    std::vector<uint8_t> dst(12);
    transposeFrame(src.data(), 4, 3, dst.data());
    EXPECT_EQ(std::string(dst.begin(), dst.end()), "AEIBFJCGKDHL");
}

TEST(Transpose, MatchesDefinitionForOddSizes) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},    {16, 16},  {17, 33},  {64, 64},   {128, 128},
                                                   {128, 64}, {64, 128}, {100, 37}, {640, 480}, {2048, 7}};
    for (auto [w, h] : sizes) {
        const auto src = randomFrame(w, h, w * 31 + h);
        std::vector<uint8_t> dst(src.size());
        transposeFrame(src.data(), w, h, dst.data());
        bool same = true;
        for (uint32_t r = 0; r < h && same; ++r)
            for (uint32_t c = 0; c < w && same; ++c) same = dst[std::size_t(c) * h + r] == src[std::size_t(r) * w + c];
        EXPECT_TRUE(same) << w << " x " << h;
    }
}

}  // namespace
}  // namespace tarn::device
