/*
 * Tests ExposureController. Each step measures the mean of a frame, either the central area or a
 * selected region, moves CapInfo's exposure toward a target, and reports through the returned
 * ControllerStep and, when one is set, through a callback that also writes a result value. The
 * cases cover clamping at 1, 0 and kMaxExposure, a region step of (target - mean) / 10 * 20, the
 * iteration limit kept across stop and restart, empty regions, and measuring only inside a
 * selection.
 */
#include "imaging/control/exposure_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/controller_test_frame.h"

namespace tarn::imaging {
namespace {

// Records every callback value across a case, and is cleared before each one; a null pointer
// records 0xDEAD.
std::vector<uint32_t> g_calls;

// Pushes the value the pointer holds, or 0xDEAD when it is null.
void recordCallback(uint32_t* result) { g_calls.push_back(result ? *result : 0xDEADu); }

using Area = ExposureController::Area;

struct StepCase {
    const char* name;
    Area area;
    uint32_t exposure;
    uint8_t scene;  // uniform grey level, so the measured mean
    uint8_t target;
    bool withCallback;
    uint32_t expectedExposure;
    bool reported;
    bool finished;
};

TEST(ExposureController, SingleSteps) {
    const StepCase cases[] = {
        {"on target", Area::Central, 300, 180, 180, true, 300, true, true},
        {"brighter than exposure allows", Area::Central, 10, 230, 180, true, 1, true, true},
        {"lands on zero, listener", Area::Central, 100, 200, 100, true, 1, true, false},
        {"lands on zero, nobody listens", Area::Central, 100, 200, 100, false, 0, true, false},
        {"upper bound", Area::Central, 4990, 100, 120, true, 5000, true, true},
        {"zero exposure reported as 1", Area::Central, 0, 180, 180, true, 1, true, true},
        {"zero exposure kept silently", Area::Central, 0, 180, 180, false, 0, true, true},
        {"darker", Area::Central, 300, 100, 150, true, 350, true, false},
        {"region within 10 of target", Area::Selected, 700, 175, 180, true, 700, true, true},
        {"region steps by 20", Area::Selected, 1000, 100, 85, true, 980, true, false},
        {"region -25 moves by -40", Area::Selected, 1000, 110, 85, true, 960, true, false},
        {"region +35 moves by +60", Area::Selected, 1000, 100, 135, true, 1060, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        uint32_t result = 0;
        ExposureController ae(c.area);
        // The result pointer is always passed, but it is written only when the callback is set, as
        // the checks below show.
        ae.configure(c.target, c.withCallback ? recordCallback : nullptr, &result);
        if (c.area == Area::Selected)
            ae.startRegion({0, 0, 16, 12});
        else
            ae.start();
        test::TestFrame f(16, 12);
        f.fill(c.scene, c.scene, c.scene);
        CapInfo cap{};
        cap.Exposure = c.exposure;
        const ControllerStep s = ae.step(f.view(), cap);
        EXPECT_EQ(cap.Exposure, c.expectedExposure);
        EXPECT_EQ(s.reported(), c.reported);
        if (c.reported) {
            EXPECT_EQ(s.value(), c.expectedExposure);
        }
        EXPECT_EQ(s.finished, c.finished);
        EXPECT_EQ(ae.running(), !c.finished);
        // The callback fires once, and result is written, only when a listener is set and the step
        // reported.
        if (c.withCallback && c.reported) {
            EXPECT_EQ(g_calls, std::vector<uint32_t>{c.expectedExposure});
            EXPECT_EQ(result, c.expectedExposure);
        } else {
            EXPECT_TRUE(g_calls.empty());
            EXPECT_EQ(result, 0u);
        }
    }
}

TEST(ExposureController, IterationBounds) {
    struct Case {
        Area area;
        uint8_t target;
        uint32_t changingSteps;
        uint32_t stepSize;
    } cases[] = {{Area::Central, 101, 30, 1}, {Area::Selected, 120, 20, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area == Area::Central ? "central" : "selected");
        ExposureController ae(c.area);
        ae.configure(c.target, nullptr, nullptr);
        if (c.area == Area::Selected)
            ae.startRegion({2, 2, 14, 10});
        else
            ae.start();
        test::TestFrame f(16, 12);
        CapInfo cap{};
        cap.Exposure = 100;
        for (uint32_t i = 0; i < c.changingSteps; ++i) {
            f.fill(100, 100, 100);  // the scene never brightens
            const ControllerStep s = ae.step(f.view(), cap);
            ASSERT_FALSE(s.finished) << "step " << i;
            // A stop and a restart halfway keep the count.
            if (i == c.changingSteps / 2) {
                ae.stop();
                f.fill(100, 100, 100);
                // A step while stopped reports nothing and, since the final counts match, does not
                // count toward the limit.
                EXPECT_FALSE(ae.step(f.view(), cap).reported());
                ae.start();
            }
        }
        EXPECT_EQ(cap.Exposure, 100 + c.changingSteps * c.stepSize);
        EXPECT_EQ(ae.iterations(), c.changingSteps);
        f.fill(100, 100, 100);
        // One step past the limit finishes, reports the exposure reached, and resets the iteration
        // count to 0.
        const ControllerStep s = ae.step(f.view(), cap);
        EXPECT_TRUE(s.finished);
        EXPECT_EQ(s.value(), 100 + c.changingSteps * c.stepSize);
        EXPECT_EQ(ae.iterations(), 0u);
    }
}

TEST(ExposureController, ZeroWidthSelectionStopsWithoutReport) {
    g_calls.clear();
    ExposureController ae(Area::Selected);
    ae.configure(180, recordCallback, nullptr);
    // Left and right are both 7, so the region has no width: the step finishes without a report,
    // and the exposure stays at 500.
    ae.startRegion({7, 1, 7, 9});
    test::TestFrame f(16, 12);
    f.fill(10, 10, 10);
    CapInfo cap{};
    cap.Exposure = 500;
    const ControllerStep s = ae.step(f.view(), cap);
    EXPECT_TRUE(s.finished);
    EXPECT_FALSE(s.reported());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(cap.Exposure, 500u);
    EXPECT_FALSE(ae.running());
}

TEST(ExposureController, MeasuresTheSelectionOnly) {
    // Bright outside, dark inside: only the inside counts, and gets marked.
    ExposureController ae(Area::Selected);
    ae.configure(60, nullptr, nullptr);
    // The checks below show that top 3 and bottom 9 become buffer rows 2 up to but not including
    // 8, and that column 12 lies outside the region.
    ae.startRegion({4, 3, 12, 9});  // buffer rows 2..8
    test::TestFrame f(16, 12);
    f.fill(250, 250, 250);
    for (uint32_t row = 2; row < 8; ++row)
        for (uint32_t x = 4; x < 12; ++x) {
            uint8_t* p = f.pixel(x, row);
            p[0] = p[1] = p[2] = 30;
        }
    CapInfo cap{};
    cap.Exposure = 1000;
    ae.step(f.view(), cap);
    EXPECT_EQ(cap.Exposure, 1060u);  // (60 - 30) / 10 * 20
    // Measuring marks the region by setting the green byte of its edge pixels to 10; the pixels
    // just outside keep 250.
    EXPECT_EQ(f.pixel(4, 2)[1], 10);
    EXPECT_EQ(f.pixel(4, 8)[1], 250);
    EXPECT_EQ(f.pixel(12, 2)[1], 250);
}

TEST(ExposureController, OversizedExposureIsPulledIntoRange) {
    ExposureController ae(Area::Central);
    // This overload configures and starts the controller in one call.
    ae.start(180, nullptr, nullptr);
    test::TestFrame f(16, 12);
    f.fill(100, 100, 100);
    CapInfo cap{};
    // An exposure above the limit is pulled down to kMaxExposure and the step finishes, even
    // though the scene is darker than the target.
    cap.Exposure = 0xFFFFFFF0u;
    const ControllerStep s = ae.step(f.view(), cap);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(cap.Exposure, ExposureController::kMaxExposure);
}

}  // namespace
}  // namespace tarn::imaging
