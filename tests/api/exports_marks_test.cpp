// The trigger, motion and marks exports through the C interface.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;

// Counts callback invocations and how many of them reported level 1; both are atomics because the
// test thread reads them while the library calls back.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> ones{0};
    static void callback(uint32_t* level, void* user) {
        auto* self = static_cast<Counter*>(user);
        // A bool promotes to 0 or 1, so this adds one only when the reported level is exactly 1.
        self->ones += *level == 1;
        ++self->calls;
    }
    bool waitFor(int n) {
        // Polls every 50 ms for at most 100 rounds, about 5 s, stopping early once calls reaches
        // n; the final check makes a timeout return false.
        for (int i = 0; i < 100 && calls < n; ++i) std::this_thread::sleep_for(50ms);
        return calls >= n;
    }
};

struct ExportsMarks : ::testing::Test {
    // One simulated camera in slot 0, opened in SetUp with a 64 x 48 window, exposure 10 and gain
    // 16 on all three channels.
    tarn::sim::Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    CameraHandle handle = nullptr;
    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        CapInfo c{};
        c.Width = 64;
        c.Height = 48;
        c.Exposure = 10;
        c.Gain[0] = c.Gain[1] = c.Gain[2] = 16;
        uint32_t ordinal = 0;
        // An ASSERT here ends the test with handle still null, which TearDown then skips.
        ASSERT_EQ(QN_Usb2Init("test", &ordinal, &c, &handle), QN_STATUS_OK);
    }
    void TearDown() override {
        // A test that closed the handle itself is expected to have left the variable null, so it
        // is not closed twice.
        if (handle) {
            EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
        }
        ::unsetenv("QN_CAMERA_DIR");
    }
};

// Each export of this group answers QN_STATUS_NULL_HANDLE for a null handle, even when its other
// arguments, such as a real callback, would be accepted.
TEST(ExportsMarksNullHandle, EveryExportAnswersOne) {
    EXPECT_EQ(QN_Usb2SetOutTriggerCallBack(nullptr, Counter::callback, nullptr), QN_STATUS_NULL_HANDLE);
    EXPECT_EQ(QN_Usb2SetADMCallBackFunction(nullptr, nullptr, nullptr), QN_STATUS_NULL_HANDLE);
    EXPECT_EQ(QN_Usb2SetAutoMotionDetect(nullptr, 0, 0, 1, 1, 30, 20, 10), QN_STATUS_NULL_HANDLE);
    EXPECT_EQ(QN_Usb2DoAutoMotionDetect(nullptr, 1), QN_STATUS_NULL_HANDLE);
    EXPECT_EQ(QN_Usb2SetMask(nullptr, 1), QN_STATUS_NULL_HANDLE);
    EXPECT_EQ(QN_Usb2SetMaskCallBack(nullptr, nullptr, nullptr), QN_STATUS_NULL_HANDLE);
}

TEST_F(ExportsMarks, TriggerPollerIsReplacedStoppedAndEndsWithTheEngine) {
    // With the input held high every poll should report level 1, which the check after the wait
    // relies on.
    sim.setTriggerLevel(0, true);
    Counter first, second;
    ASSERT_EQ(QN_Usb2SetOutTriggerCallBack(handle, Counter::callback, &first), QN_STATUS_OK);
    // Two calls rather than one show that the callback repeats.
    ASSERT_TRUE(first.waitFor(2));
    EXPECT_EQ(first.ones, first.calls) << "the level of the simulated input is high";

    ASSERT_EQ(QN_Usb2SetOutTriggerCallBack(handle, Counter::callback, &second), QN_STATUS_OK);
    // The snapshot is taken after the replacing call returns, so the later equality holds only if
    // that call stopped the earlier poller before returning.
    const int firstCalls = first.calls;
    ASSERT_TRUE(second.waitFor(2));
    EXPECT_EQ(first.calls, firstCalls) << "the earlier poller was stopped";

    // A null callback stops polling without starting another; 300 ms later the count must not have
    // moved.
    EXPECT_EQ(QN_Usb2SetOutTriggerCallBack(handle, nullptr, nullptr), QN_STATUS_OK);
    const int secondCalls = second.calls;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(second.calls, secondCalls);

    ASSERT_EQ(QN_Usb2SetOutTriggerCallBack(handle, Counter::callback, &first), QN_STATUS_OK);
    ASSERT_TRUE(first.waitFor(firstCalls + 1));
    // Closing the handle must end the poller too: no call may arrive in the 300 ms after Uninit
    // returns.
    ASSERT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
    const int atUninit = first.calls;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(first.calls, atUninit);
}

// Drawing through the painter is covered where Qt is linked; here the
// wiring: called only while the flag is set, with a painter, and the frame
// survives the round trip through the upright picture.
struct Paint {
    int calls = 0;
    int withPainter = 0;
    static void callback(void* painter, void* user) {
        auto* self = static_cast<Paint*>(user);
        ++self->calls;
        self->withPainter += painter != nullptr;
    }
};

TEST_F(ExportsMarks, MaskCallbackRunsInEveryConversionWhileTheFlagIsSet) {
    constexpr uint32_t w = 16, h = 8;
    std::vector<unsigned char> raw(w * h);
    // i * 37 wraps to a byte, giving varied values; pixel 7 gives 259, stored as 3.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i * 37);
    std::vector<unsigned char> plain(w * h * 3), marked(w * h * 3);
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, raw.data(), w, h, plain.data(), 0), QN_STATUS_OK);

    Paint paint;
    // Installing the callback alone does not run it; the QN_Usb2SetMask flag decides.
    EXPECT_EQ(QN_Usb2SetMaskCallBack(handle, Paint::callback, &paint), QN_STATUS_OK);
    marked = plain;
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, raw.data(), w, h, marked.data(), 0), QN_STATUS_OK);
    EXPECT_EQ(paint.calls, 0) << "the flag is off";
    EXPECT_EQ(marked, plain);

    // With the flag on one conversion makes exactly one call, with a painter; Paint draws nothing,
    // so the picture still equals the reference.
    EXPECT_EQ(QN_Usb2SetMask(handle, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, raw.data(), w, h, marked.data(), 0), QN_STATUS_OK);
    EXPECT_EQ(paint.calls, 1);
    EXPECT_EQ(paint.withPainter, 1);
    EXPECT_EQ(marked, plain);

    EXPECT_EQ(QN_Usb2SetMask(handle, 0), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, raw.data(), w, h, marked.data(), 0), QN_STATUS_OK);
    EXPECT_EQ(marked, plain);
    EXPECT_EQ(paint.calls, 1);
}

// The picture goes to the frame callback first and then to the marks, once
// per conversion, live or on demand, on the converting thread; a conversion
// that converts nothing calls neither.
struct Order {
    std::vector<char> steps;
    std::thread::id frameThread, maskThread;
    static void frame(unsigned char* rgb, void* user) {
        auto* o = static_cast<Order*>(user);
        o->steps.push_back('f');
        o->frameThread = std::this_thread::get_id();
        // Changing the picture here shows whether the callback's edit reaches the caller's buffer.
        rgb[0] = 0;
    }
    static void mask(void*, void* user) {
        auto* o = static_cast<Order*>(user);
        o->steps.push_back('m');
        o->maskThread = std::this_thread::get_id();
    }
};

TEST_F(ExportsMarks, FrameCallbackThenMarksInEveryConversion) {
    constexpr uint32_t w = 16, h = 8;
    // A uniform raw frame of 90, so a zero in the first output byte can only come from the
    // callback.
    std::vector<unsigned char> raw(w * h, 90), rgb(w * h * 3);
    Order order;
    ASSERT_EQ(QN_Usb2SetFrameCallBack(handle, Order::frame, &order), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SetMaskCallBack(handle, Order::mask, &order), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SetMask(handle, 1), QN_STATUS_OK);
    // With no output buffer nothing is converted, so neither callback may run.
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, raw.data(), w, h, nullptr, 0), QN_STATUS_OK);
    EXPECT_TRUE(order.steps.empty());
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, raw.data(), w, h, rgb.data(), 0), QN_STATUS_OK);
    EXPECT_EQ(rgb[0], 0) << "the callback's change stays in the picture";
    // The on-demand grab is the second conversion; its pair must follow the first, giving f, m, f,
    // m.
    std::vector<unsigned char> frame(64 * 48);
    CapInfo c{};
    c.Buffer = frame.data();
    c.Width = 64;
    c.Height = 48;
    c.Exposure = 10;
    std::vector<unsigned char> picture(64 * 48 * 3);
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, picture.data()), QN_STATUS_OK);
    EXPECT_EQ(order.steps, (std::vector<char>{'f', 'm', 'f', 'm'}));
    EXPECT_EQ(order.frameThread, std::this_thread::get_id());
    EXPECT_EQ(order.maskThread, std::this_thread::get_id());
    // Resets flag and callbacks so the local Order is not referenced after the test.
    QN_Usb2SetMask(handle, 0);
    QN_Usb2SetFrameCallBack(handle, nullptr, nullptr);
    QN_Usb2SetMaskCallBack(handle, nullptr, nullptr);
}

TEST_F(ExportsMarks, TriggerPollerRefusedWhilePreviewRuns) {
    ASSERT_EQ(QN_Usb2Start(handle, "t", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    Counter c;
    // While a preview runs the poller can be neither installed nor removed; after Stop installing
    // succeeds.
    EXPECT_EQ(QN_Usb2SetOutTriggerCallBack(handle, Counter::callback, &c), QN_STATUS_PREVIEW_RUNNING);
    EXPECT_EQ(QN_Usb2SetOutTriggerCallBack(handle, nullptr, nullptr), QN_STATUS_PREVIEW_RUNNING);
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2SetOutTriggerCallBack(handle, Counter::callback, &c), QN_STATUS_OK);
    EXPECT_TRUE(c.waitFor(1));
}

}  // namespace
