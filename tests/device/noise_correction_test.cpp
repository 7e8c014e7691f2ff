/*
 * Checks correctNoisePixels, which replaces each sample flagged in a sensor-wide noise map by the
 * floor mean of the four samples two rows or two columns away, as the expected values below
 * compute. The fixture holds an all-zero map of kNoiseMapWidth by kNoiseMapHeight bytes, and mark
 * flags one sensor position in it. Each test fills a frame from a fixed seed, runs the correction
 * once and compares against a copy taken beforehand. The cases cover a decimated frame, a
 * transposed frame, and how odd window offsets are written back to the record.
 */
#include "device/noise_correction.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarn::device {
namespace {

struct NoiseFixture : ::testing::Test {
    std::vector<uint8_t> map = std::vector<uint8_t>(std::size_t(kNoiseMapWidth) * kNoiseMapHeight, 0);
    void mark(uint32_t sensorRow, uint32_t sensorCol) {
        // The map is indexed from its own origin, so a sensor position must lie at or right of
        // kNoiseMapLeft and at or below kNoiseMapTop.
        map[std::size_t(sensorRow - kNoiseMapTop) * kNoiseMapWidth + (sensorCol - kNoiseMapLeft)] = 1;
    }
    static std::vector<uint8_t> randomFrame(std::size_t n) {
        // A fixed seed gives the same frame on every run, so a failure can be reproduced.
        std::mt19937 rng(11);
        std::vector<uint8_t> f(n);
        for (auto& b : f) b = static_cast<uint8_t>(rng());
        return f;
    }
};

TEST_F(NoiseFixture, ReplacesMarkedSampleByFloorMeanOfSameColourNeighbours) {
    const uint32_t w = 40, h = 30;
    auto frame = randomFrame(w * h);
    CapInfo rec{};
    rec.Buffer = frame.data();
    rec.Width = w;
    rec.Height = h;
    rec.HorizontalOffset = 100;
    rec.VerticalOffset = 50;
    // Camera row 7, column 9 with decimation 2 (bits 11).
    rec.Control = 0x18;
    // The map is in sensor coordinates. Camera sample (7, 9) at decimation 2 lies at sensor row 50
    // + 14 = 64 and column 100 + 18 = 118, so the correction must scale by the decimation and add
    // the offsets to find it.
    mark(50 + 7 * 2, 100 + 9 * 2);
    const auto before = frame;
    correctNoisePixels(rec, map.data());
    auto at = [&](uint32_t r, uint32_t c) { return unsigned(before[r * w + c]); };
    // Integer division floors, so a neighbour sum of 513 gives 128.
    const unsigned expect = (at(5, 9) + at(9, 9) + at(7, 7) + at(7, 11)) / 4;
    EXPECT_EQ(frame[7 * w + 9], expect);
    frame[7 * w + 9] = before[7 * w + 9];
    EXPECT_EQ(frame, before) << "only the marked sample changes";
}

TEST_F(NoiseFixture, TransposedFrameUsesCameraCoordinates) {
    const uint32_t w = 20, h = 12;  // camera sizes; the buffer holds w rows of h bytes
    auto frame = randomFrame(w * h);
    CapInfo rec{};
    rec.Buffer = frame.data();
    rec.Width = w;
    rec.Height = h;
    rec.HorizontalOffset = 28;
    rec.VerticalOffset = 16;
    rec.Control = QN_CONTROL_ORIENTATION;
    mark(16 + 4, 28 + 6);  // camera row 4, column 6: at 6 * h + 4
    const auto before = frame;
    correctNoisePixels(rec, map.data());
    // In the transposed buffer, camera (r, c) is stored at c * h + r. The neighbours are still
    // taken two camera rows or columns away.
    auto at = [&](uint32_t r, uint32_t c) { return unsigned(before[c * h + r]); };
    EXPECT_EQ(frame[6 * h + 4], (at(2, 6) + at(6, 6) + at(4, 4) + at(4, 8)) / 4);
}

TEST_F(NoiseFixture, OddOffsetsBecomeEvenAndOutsideTheMapIsClean) {
    const uint32_t w = 16, h = 16;
    auto frame = randomFrame(w * h);
    CapInfo rec{};
    rec.Buffer = frame.data();
    rec.Width = w;
    rec.Height = h;
    // 2047 + 28 = 2075 is odd. The correction must round it down to 2074, and VerticalOffset 17
    // down to 16.
    rec.HorizontalOffset = 2047 + 28;  // mostly right of the map
    rec.VerticalOffset = 17;
    const auto before = frame;
    correctNoisePixels(rec, map.data());
    // The rounded offsets are written back into the record that was passed in.
    EXPECT_EQ(rec.VerticalOffset, 16u);
    EXPECT_EQ(rec.HorizontalOffset, 2074u);
    EXPECT_EQ(frame, before);

    // Too few rows for the row loop: the offsets stay as they are.
    CapInfo small = rec;
    small.Height = 4;
    // Reset to an odd value, since the copy already carries the rounded 16.
    small.VerticalOffset = 17;
    correctNoisePixels(small, map.data());
    EXPECT_EQ(small.VerticalOffset, 17u);
}

}  // namespace
}  // namespace tarn::device
