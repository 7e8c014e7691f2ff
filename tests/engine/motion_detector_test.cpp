// Motion detection over synthetic raw frames.
#include "engine/motion_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarn::engine {
namespace {

// Every synthetic frame has one byte per sample, kW by kH samples.
constexpr uint32_t kW = 64;
constexpr uint32_t kH = 48;

// MotionCallback carries no user value, so the reports land here.
std::vector<uint32_t> g_reports;
// The detector passes the result word that was given to setCallback.
void record(uint32_t* result) { g_reports.push_back(*result); }

std::vector<uint8_t> frame(uint8_t value) { return std::vector<uint8_t>(kW * kH, value); }

class MotionDetectorTest : public ::testing::Test {
protected:
    // The region is 16 x 12 at (8, 4). Reports come every 10 frames, as the tests below expect
    // with the default interval.
    void SetUp() override {
        g_reports.clear();
        detector.setCallback(record, &result);
        detector.setRegion({.x = 8, .y = 4, .width = 16, .height = 12});
        detector.enable(true);
    }
    void feed(const std::vector<uint8_t>& f) { detector.step(f.data(), kW, kH); }

    MotionDetector detector;
    // 99 to start with, so any write by the detector shows.
    uint32_t result = 99;
};

TEST_F(MotionDetectorTest, StillSceneReportsZeroOnceEveryIntervalFrames) {
    const auto still = frame(100);
    for (int i = 1; i <= 30; ++i) {
        feed(still);
        // i / 10 truncates, so reports land at frames 10, 20 and 30.
        EXPECT_EQ(g_reports.size(), size_t(i / 10)) << "after frame " << i;
    }
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(result, 0u);
}

TEST_F(MotionDetectorTest, ReportsAgainstThresholds) {
    struct Case {
        int difference;
        int32_t high, low;
        std::vector<uint32_t> reports;
    };
    // A largest difference above high reports 1, at or below low reports 0, and in between reports
    // nothing. With 20 / 30, a difference of 20 gives 0, 21 to 30 give nothing, and 31 gives 1.
    const Case cases[] = {
        {20, 30, 20, {0}},    {21, 30, 20, {}},  {25, 30, 20, {}},
        {30, 30, 20, {}},     {31, 30, 20, {1}}, {-31, 30, 20, {1}},  // the difference is absolute
        {30, 10, 50, {1, 0}},  // low not below high: both reports of one comparison
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "difference " << c.difference << " high " << c.high << " low " << c.low);
        g_reports.clear();
        detector.setRegion({.x = 8, .y = 4, .width = 16, .height = 12, .high = c.high, .low = c.low});
        // Re-enabling starts a new cycle, so each case's first feed is its reference.
        detector.enable(true);
        const auto reference = frame(100);
        auto moved = reference;
        // Index (4 + 11) * 64 + 23 is row 15, column 23, the region's last row and column. This
        // checks that the region's far edge is included.
        moved[(4 + 11) * kW + 8 + 15] = uint8_t(100 + c.difference);  // the region's last sample
        feed(reference);
        for (int i = 2; i < 10; ++i) feed(reference);
        EXPECT_TRUE(g_reports.empty());
        feed(moved);
        EXPECT_EQ(g_reports, c.reports);
    }
}

TEST_F(MotionDetectorTest, DifferenceInsideTheCycleDoesNotCount) {
    // Only the interval-th frame is compared with the cycle's first.
    const auto still = frame(100);
    feed(still);
    // These frames alternate between 200 and 0, but none of them is compared.
    for (int i = 2; i < 10; ++i) feed(frame(i % 2 ? 200 : 0));
    feed(still);
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{0}));
}

TEST_F(MotionDetectorTest, EnableMidCycleMakesTheNextFrameTheReference) {
    for (int i = 0; i < 5; ++i) feed(frame(100));
    // Enabling again while enabled restarts the cycle. The next frame becomes the reference, so
    // the report at its tenth frame compares moved with moved and gives 0.
    detector.enable(true);
    const auto moved = frame(160);
    for (int i = 1; i <= 9; ++i) feed(moved);
    EXPECT_TRUE(g_reports.empty()) << "the old cycle would have compared at its 10th frame";
    feed(moved);
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{0}));
}

TEST_F(MotionDetectorTest, AFrameOfAnotherSizeStartsANewCycle) {
    // The region lies beyond the small frame: compared with the small
    // reference it would read bytes the reference never held.
    detector.setRegion({.x = 8, .y = 30, .width = 16, .height = 12});
    detector.enable(true);
    const std::vector<uint8_t> small(kW * 24, 0);
    // 64 x 24 frames. The region's rows 30 to 41 lie beyond them.
    for (int i = 0; i < 5; ++i) detector.step(small.data(), kW, 24);
    const auto still = frame(100);
    for (int i = 1; i <= 9; ++i) feed(still);
    EXPECT_TRUE(g_reports.empty()) << "the small frames' cycle would have compared at its 10th frame";
    feed(still);
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{0}));
}

TEST_F(MotionDetectorTest, SwitchedOffDoesNothingAndKeepsTheSettings) {
    // The interval 2 set here must survive being switched off.
    detector.setRegion({.x = 0, .y = 0, .width = int32_t(kW), .height = int32_t(kH), .interval = 2});
    detector.enable(false);
    EXPECT_FALSE(detector.enabled());
    for (int i = 0; i < 20; ++i) feed(frame(uint8_t(i * 10)));
    EXPECT_TRUE(g_reports.empty());
    detector.enable(true);
    feed(frame(0));
    feed(frame(50));
    // Frames 0 and 50 form one two-frame cycle, and their difference of 50 reports 1.
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{1}));
}

TEST_F(MotionDetectorTest, AChangeBetweenAnyTwoFramesIsReported) {
    // Wherever a lasting change falls, on a cycle's edge too, a comparison
    // spans it; the reports still come once every interval frames.
    const auto before = frame(100), after = frame(160);
    // Each position of the first changed frame across two cycles, both edges included. With first
    // = 11, frame 10 compares the before frame with the before frame. The change must show at
    // frame 20, so frame 20's comparison has to use a reference from before frame 11.
    for (int first = 2; first <= 21; ++first) {
        SCOPED_TRACE(testing::Message() << "first changed frame " << first);
        g_reports.clear();
        detector.enable(true);
        for (int i = 1; i <= 30; ++i) feed(i < first ? before : after);
        ASSERT_EQ(g_reports.size(), 3u);
        EXPECT_EQ(std::count(g_reports.begin(), g_reports.end(), 1u), 1);
    }
}

TEST_F(MotionDetectorTest, IntervalOneComparesEachFrameWithThePreviousOne) {
    detector.setRegion({.x = 0, .y = 0, .width = int32_t(kW), .height = int32_t(kH), .interval = 1});
    // With interval 1, the first frame is compared with itself, which gives 0. After that each
    // frame is compared with the one before, so only the step to 90 reports 1.
    for (const uint8_t v : {0, 0, 90, 90}) feed(frame(v));
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{0, 0, 1, 0}));
}

TEST_F(MotionDetectorTest, CallbackMayChangeTheSettings) {
    static MotionDetector* self;
    self = &detector;
    detector.setCallback(
        [](uint32_t* r) {
            g_reports.push_back(*r);
            self->setCallback(nullptr, nullptr);
            // Reset from inside the callback. With no callback left, no later cycle reports.
            self->setRegion({});
        },
        &result);
    for (int i = 0; i < 20; ++i) feed(frame(100));
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{0}));
}

// maxDifference clips the region to the frame and returns the largest absolute difference inside
// it, or 0 when nothing is left.
TEST(MotionDetectorMaxDifference, ClipsTheRegionToTheFrame) {
    std::vector<uint8_t> reference(kW * kH, 0);
    auto raw = reference;
    raw[0] = 7;                          // top-left corner
    raw[(kH - 1) * kW + (kW - 1)] = 90;  // bottom-right corner
    raw[10 * kW + 20] = 40;
    struct Case {
        MotionRegion region;
        uint32_t max;
    };
    const Case cases[] = {
        {{.x = 0, .y = 0, .width = int32_t(kW), .height = int32_t(kH)}, 90},
        {{.x = -100, .y = -100, .width = 101, .height = 101}, 7},  // reaches into the corner only
        {{.x = 60, .y = 40, .width = 1000, .height = 1000}, 90},   // past the far edges
        {{.x = 20, .y = 10, .width = 1, .height = 1}, 40},
        {{.x = 21, .y = 10, .width = 10, .height = 10}, 0},
        {{.x = 0, .y = 0, .width = 0, .height = int32_t(kH)}, 0},                    // width 0
        {{.x = 0, .y = 0, .width = int32_t(kW), .height = -5}, 0},                   // negative height
        {{.x = int32_t(kW), .y = 0, .width = 10, .height = int32_t(kH)}, 0},         // right of the frame
        {{.x = 2147483600, .y = 0, .width = 2147483600, .height = int32_t(kH)}, 0},  // no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.region.x << "," << c.region.y << " " << c.region.width << "x"
                                        << c.region.height);
        EXPECT_EQ(MotionDetector::maxDifference(raw.data(), reference.data(), kW, kH, c.region), c.max);
    }
}

TEST_F(MotionDetectorTest, WidthZeroRegionReportsStillnessAtEachComparison) {
    // An empty region gives a largest difference of 0, which is still reported as 0 at frames 10
    // and 20.
    detector.setRegion({.x = 0, .y = 0, .width = 0, .height = int32_t(kH)});
    for (int i = 0; i < 20; ++i) feed(frame(uint8_t(i * 12)));
    EXPECT_EQ(g_reports, (std::vector<uint32_t>{0, 0}));
}

}  // namespace
}  // namespace tarn::engine
