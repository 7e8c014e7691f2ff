#include "frame_averager.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarn::media::test {
namespace {

TEST(FrameAverager, TwoKnownFrames) {
    FrameAverager avg;
    ASSERT_TRUE(avg.reserve(3));
    const uint8_t a[3] = {10, 0, 255}, b[3] = {13, 1, 255};
    avg.add(a);
    avg.add(b);
    uint8_t out[3] = {};
    avg.average(out);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
}

// For every count, frames whose sums run through every value 0 .. 255 n: the
// average must be the sum divided by n with the remainder dropped.
TEST(FrameAverager, EverySumOfEveryCountDividesExactly) {
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 17, 100, 257}) {
        const size_t bytes = size_t(255 * n + 1);
        FrameAverager avg;
        ASSERT_TRUE(avg.reserve(bytes));
        std::vector<uint8_t> frame(bytes);
        for (int k = 0; k < n; ++k) {
            for (size_t x = 0; x < bytes; ++x) frame[x] = uint8_t(std::clamp<long>(long(x) - 255L * k, 0, 255));
            avg.add(frame.data());
        }
        ASSERT_EQ(avg.count(), n);
        std::vector<uint8_t> out(bytes);
        avg.average(out.data());
        for (size_t x = 0; x < bytes; ++x) ASSERT_EQ(out[x], x / size_t(n)) << "sum " << x << " of " << n << " frames";
    }
}

// At 16 bits the sum is scaled to 0 .. 65535 and rounded once, to the
// nearest: no 8-bit step in between.
TEST(FrameAverager, SixteenBitAverageKeepsTheFraction) {
    const struct {
        std::vector<uint8_t> bytes;  // one byte from each frame
        uint16_t expected;
    } cases[] = {
        {{10, 13}, 2956},     // 11.5 x 257 = 2955.5, up; 8 bits would give 11 x 257 = 2827
        {{0, 1, 1}, 171},     // 171.33, down
        {{0, 0, 1}, 86},      // 85.67, up
        {{200}, 51400},       // one frame: 257 b
        {{255, 255}, 65535},  // full scale
        {{0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        FrameAverager avg;
        ASSERT_TRUE(avg.reserve(1));
        for (uint8_t b : c.bytes) avg.add(&b);
        uint16_t out = 1;
        avg.average16(&out);
        EXPECT_EQ(out, c.expected) << c.bytes.size() << " frames";
    }
}

TEST(FrameAverager, ClearStartsAgainAndAnImpossibleBlockIsRefused) {
    FrameAverager avg;
    ASSERT_TRUE(avg.reserve(2));
    const uint8_t a[2] = {200, 100}, b[2] = {50, 60};
    avg.add(a);
    avg.clear();
    avg.add(b);
    uint8_t out[2] = {};
    avg.average(out);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[1], 60);
    EXPECT_FALSE(avg.reserve(size_t{1} << 62));
    EXPECT_EQ(avg.frameBytes(), 0u);
}

}  // namespace
}  // namespace tarn::media::test
