// What each frame was, through QN_Usb2GetFrameInfo: numbers without gaps,
// failed fetches counted, transfer times, and the settings a frame was
// taken with rather than those set since.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The frame info's MonotonicNs is compared with this in nanoseconds, so it reads CLOCK_MONOTONIC.
int64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// GetFrameInfo checks StructSize, so every record is prepared with it set and the rest zeroed.
QN_FrameInfo blankInfo() {
    QN_FrameInfo i{};
    i.StructSize = sizeof i;
    return i;
}

struct Seen {
    QN_FrameInfo info;
    int32_t status;
    int64_t calledNs;  // when the callback ran
    double mean;       // of the picture's bytes
};

// h lets the callbacks query the handle; bytes is the size of one RGB picture; mutex guards both
// vectors; count mirrors frames.size() so waiters can poll without the lock.
struct Recorder {
    CameraHandle h = nullptr;
    std::size_t bytes = 0;
    std::mutex mutex;
    std::vector<Seen> frames;    // from the frame callback
    std::vector<Seen> arrivals;  // from the frame-arrive callback
    std::atomic<std::size_t> count{0};
};

void onFrame(unsigned char* rgb, void* user) {
    auto* r = static_cast<Recorder*>(user);
    Seen s{blankInfo(), 0, monotonicNow(), 0};
    // The frame info is fetched inside the callback, so it must describe the frame being handed
    // over.
    s.status = QN_Usb2GetFrameInfo(r->h, &s.info);
    // The sum is kept in 64 bits before dividing by the byte count.
    s.mean = double(std::accumulate(rgb, rgb + r->bytes, uint64_t(0))) / double(r->bytes);
    std::lock_guard g(r->mutex);
    r->frames.push_back(s);
    // Updated under the lock right after the push, so a waiter seeing n knows n frames are stored.
    r->count = r->frames.size();
}

void onArrive(void* user) {
    auto* r = static_cast<Recorder*>(user);
    // The arrive callback gets no picture, so mean stays 0.
    Seen s{blankInfo(), 0, monotonicNow(), 0};
    s.status = QN_Usb2GetFrameInfo(r->h, &s.info);
    std::lock_guard g(r->mutex);
    r->arrivals.push_back(s);
}

struct FrameInfo : ::testing::Test {
    // Throttled: frames come at the pace of the simulated bus.
    tarn::sim::Simulator sim{tarn::test::simSlots({{.slot = 0}}, false)};
    // Buffers of the largest raw and RGB sizes, shared by the on-demand tests.
    std::vector<unsigned char> raw = std::vector<unsigned char>(QN_MAX_RAW_BYTES);
    std::vector<unsigned char> rgb = std::vector<unsigned char>(QN_MAX_RGB_BYTES);
    CameraHandle h = nullptr;
    Recorder rec;

    void SetUp() override { ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1); }
    void TearDown() override {
        if (h) {
            // The result is not checked because not every test starts a preview.
            QN_Usb2Stop(h);
            EXPECT_EQ(QN_Usb2Uninit(&h), QN_STATUS_OK);
        }
        ::unsetenv("QN_CAMERA_DIR");
    }
    void open(const CapInfo& c) {
        uint32_t ordinal = 0;
        ASSERT_EQ(QN_Usb2Init("info", &ordinal, &c, &h), QN_STATUS_OK);
        // The callbacks only get rec, so they find the handle through it.
        rec.h = h;
    }
    void startRecording(uint32_t width, uint32_t height) {
        // Must match the preview's picture size, since onFrame averages exactly this many bytes.
        rec.bytes = std::size_t(width) * height * 3;
        // Both callbacks are installed before Start, so the first preview frame is recorded too.
        ASSERT_EQ(QN_Usb2SetFrameCallBack(h, &onFrame, &rec), QN_STATUS_OK);
        ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(h, &onArrive, &rec), QN_STATUS_OK);
        ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    }
    bool waitForFrames(std::size_t n) {
        // Checks every 5 ms for up to 20 s.
        for (auto end = Clock::now() + 20s; Clock::now() < end; std::this_thread::sleep_for(5ms))
            if (rec.count >= n) return true;
        return false;
    }
    std::vector<Seen> stopAndTake() {
        // Stopping first means no callback appends while the frames are copied out.
        EXPECT_EQ(QN_Usb2Stop(h), QN_STATUS_OK);
        std::lock_guard g(rec.mutex);
        return rec.frames;
    }
};

TEST_F(FrameInfo, ArgumentsAndNoFrameYet) {
    QN_FrameInfo info = blankInfo();
    EXPECT_EQ(QN_Usb2GetFrameInfo(nullptr, &info), QN_STATUS_NULL_HANDLE);
    open(tarn::test::capWindow(64, 48));
    EXPECT_EQ(QN_Usb2GetFrameInfo(h, nullptr), QN_STATUS_BAD_ARGUMENT);
    // A StructSize one byte short is refused, and before any frame a correct record gets
    // QN_STATUS_REFUSED.
    info.StructSize = sizeof info - 1;
    EXPECT_EQ(QN_Usb2GetFrameInfo(h, &info), QN_STATUS_BAD_ARGUMENT);
    info.StructSize = sizeof info;
    EXPECT_EQ(QN_Usb2GetFrameInfo(h, &info), QN_STATUS_REFUSED) << "no frame yet";
}

TEST_F(FrameInfo, OnDemandFramesCarryTheSettingsTheyWereTakenWith) {
    // Decimation bits 11 (factor 2) and the orientation bit: the picture is
    // the decimated window, transposed.
    CapInfo c = tarn::test::capWindow(200, 100, 0x18 | QN_CONTROL_ORIENTATION, 40, 22, 12);
    c.Gain[0] = 5;
    c.Gain[1] = 6;
    c.Gain[2] = 7;
    // The handle opens with another window; the fetch below uses c's settings for that one frame.
    open(tarn::test::capWindow(64, 48));
    c.Buffer = raw.data();
    ASSERT_EQ(QN_Usb2GetRawData(h, &c), QN_STATUS_OK);
    // A larger record of a later version keeps its size and its tail.
    struct Later {
        QN_FrameInfo info;
        uint32_t extra;
    } later{blankInfo(), 0xABCD};
    // StructSize states the larger size; the call keeps that size and leaves the trailing field as
    // 0xABCD.
    later.info.StructSize = sizeof later;
    ASSERT_EQ(QN_Usb2GetFrameInfo(h, &later.info), QN_STATUS_OK);
    const QN_FrameInfo& i = later.info;
    EXPECT_EQ(i.StructSize, sizeof later);
    EXPECT_EQ(later.extra, 0xABCDu);
    EXPECT_EQ(i.Sequence, 0u);
    EXPECT_EQ(i.Failed, 0u);
    EXPECT_EQ(i.Width, 50u);
    EXPECT_EQ(i.Height, 100u);
    EXPECT_EQ(i.Decimation, 2);
    EXPECT_EQ(i.HorizontalOffset, 40u);
    EXPECT_EQ(i.VerticalOffset, 22u);
    EXPECT_EQ(i.Exposure, 12u);
    EXPECT_EQ(i.Gain[0], 5);
    EXPECT_EQ(i.Gain[1], 6);
    EXPECT_EQ(i.Gain[2], 7);
    EXPECT_EQ(i.Triggered, 0u);
    EXPECT_GT(i.MonotonicNs, 0);
    EXPECT_LE(i.MonotonicNs, monotonicNow());

    // The stored settings changed since do not rewrite the frame's.
    ASSERT_EQ(QN_Usb2SetPartOfCapInfo(h, &c), QN_STATUS_OK);
    QN_FrameInfo again = blankInfo();
    ASSERT_EQ(QN_Usb2GetFrameInfo(h, &again), QN_STATUS_OK);
    EXPECT_EQ(again.Width, 50u);

    // An RGB grab is the next frame; a converted frame is numbered like a raw one.
    const CapInfo small = [&] {
        CapInfo s = tarn::test::capWindow(64, 48);
        s.Buffer = raw.data();
        return s;
    }();
    // The RGB grab fetches a new frame, numbered 1 and described by its own 64 x 48 window.
    ASSERT_EQ(QN_Usb2GetRgbData(h, &small, rgb.data()), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetFrameInfo(h, &again), QN_STATUS_OK);
    EXPECT_EQ(again.Sequence, 1u);
    EXPECT_EQ(again.Width, 64u);
    EXPECT_EQ(again.Height, 48u);
    EXPECT_EQ(again.Decimation, 1);
    EXPECT_GT(again.MonotonicNs, i.MonotonicNs);
}

TEST_F(FrameInfo, FailedCountsInjectedFaults) {
    open(tarn::test::capWindow(64, 48));
    CapInfo c = tarn::test::capWindow(64, 48);
    c.Buffer = raw.data();
    ASSERT_EQ(QN_Usb2GetRawData(h, &c), QN_STATUS_OK);
    sim.setFault(0, tarn::sim::Fault::WrongSize);
    // Three failed fetches in a row, each answering QN_STATUS_SIZE_MISMATCH.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QN_Usb2GetRawData(h, &c), QN_STATUS_SIZE_MISMATCH);
    sim.setFault(0, tarn::sim::Fault::None);
    QN_FrameInfo info = blankInfo();
    ASSERT_EQ(QN_Usb2GetFrameInfo(h, &info), QN_STATUS_OK);
    EXPECT_EQ(info.Sequence, 0u) << "failed fetches take no number";
    EXPECT_EQ(info.Failed, 0u) << "the last frame delivered is still the first";
    // The next good frame takes number 1 and reports the 3 failures since the one before it.
    ASSERT_EQ(QN_Usb2GetRawData(h, &c), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetFrameInfo(h, &info), QN_STATUS_OK);
    EXPECT_EQ(info.Sequence, 1u);
    EXPECT_EQ(info.Failed, 3u);

    // In a preview: the faults show in Failed, the numbers stay without gaps,
    // and a new preview counts from 0 again.
    startRecording(64, 48);
    ASSERT_TRUE(waitForFrames(3));
    sim.setFault(0, tarn::sim::Fault::WrongSize);
    // The fault is held for 50 ms during the preview, long enough to fail some fetches.
    std::this_thread::sleep_for(50ms);
    sim.setFault(0, tarn::sim::Fault::None);
    const std::size_t before = rec.count;
    ASSERT_TRUE(waitForFrames(before + 3));
    const auto frames = stopAndTake();
    ASSERT_GE(frames.size(), 6u);
    // The preview restarts both counters, although the on-demand frames before it had reached 1
    // and 3.
    EXPECT_EQ(frames.front().info.Sequence, 0u);
    EXPECT_EQ(frames.front().info.Failed, 0u);
    // Each frame's number is its predecessor's plus one while Failed never decreases.
    for (std::size_t k = 1; k < frames.size(); ++k) {
        ASSERT_EQ(frames[k].status, QN_STATUS_OK);
        EXPECT_EQ(frames[k].info.Sequence, frames[k - 1].info.Sequence + 1);
        EXPECT_GE(frames[k].info.Failed, frames[k - 1].info.Failed);
    }
    EXPECT_GT(frames.back().info.Failed, 0u);
}

TEST_F(FrameInfo, PreviewFramesAreNumberedAndTimedEachOnce) {
    open(tarn::test::capWindow(320, 240));
    startRecording(320, 240);
    ASSERT_TRUE(waitForFrames(20));
    const auto frames = stopAndTake();
    std::vector<Seen> arrivals;
    {
        std::lock_guard g(rec.mutex);
        arrivals = rec.arrivals;
    }
    ASSERT_GE(frames.size(), 20u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const QN_FrameInfo& i = frames[k].info;
        ASSERT_EQ(frames[k].status, QN_STATUS_OK);
        // A number equal to the index proves one callback per frame, in order, with none skipped.
        EXPECT_EQ(i.Sequence, k) << "one callback per frame, in order, from 0";
        EXPECT_EQ(i.Failed, 0u);
        EXPECT_EQ(i.Width, 320u);
        EXPECT_EQ(i.Height, 240u);
        EXPECT_LE(i.MonotonicNs, frames[k].calledNs) << "taken before it is handed over";
        if (k > 0) {
            EXPECT_GT(i.MonotonicNs, frames[k - 1].info.MonotonicNs);
        }
        // The two clocks read at the same moment: their distance stays put.
        EXPECT_NEAR(double(i.RealtimeNs - i.MonotonicNs),
                    double(frames[0].info.RealtimeNs - frames[0].info.MonotonicNs), 50e6);
    }
    // The timestamps' period is the period at which the frames came.
    const std::size_t n = frames.size() - 1;
    // The average spacing over the n - 1 intervals from frame 1 to frame n, for stamps and for
    // callback times alike.
    const double stamped = double(frames[n].info.MonotonicNs - frames[1].info.MonotonicNs) / double(n - 1);
    const double called = double(frames[n].calledNs - frames[1].calledNs) / double(n - 1);
    // The two averages must agree within 25 %.
    EXPECT_NEAR(stamped / called, 1.0, 0.25);
    // A frame's arrival is the frame its conversion was about.
    for (const Seen& a : arrivals) {
        ASSERT_EQ(a.status, QN_STATUS_OK);
        // Arrivals are matched by number to the recorded frames, and only those numbers within the
        // recorded range are checked.
        if (a.info.Sequence < frames.size()) {
            EXPECT_EQ(a.info.MonotonicNs, frames[a.info.Sequence].info.MonotonicNs);
        }
    }
}

TEST_F(FrameInfo, AGainChangeShowsInTheFirstFrameTakenWithIt) {
    // A 320 x 240 window at offsets 28 and 16 with exposure 400, and gain 4 on every channel.
    CapInfo c = tarn::test::capWindow(320, 240, 0, 28, 16, 400);
    c.Gain[0] = c.Gain[1] = c.Gain[2] = 4;
    open(c);
    startRecording(320, 240);
    ASSERT_TRUE(waitForFrames(5));
    c.Gain[0] = c.Gain[1] = c.Gain[2] = 32;
    // The gain rises to 32 mid-preview; frames taken before the change keep reporting 4.
    ASSERT_EQ(QN_Usb2SetPartOfCapInfo(h, &c), QN_STATUS_OK);
    const std::size_t changedAt = rec.count;
    ASSERT_TRUE(waitForFrames(changedAt + 5));
    const auto frames = stopAndTake();
    // The first frame reporting the new gain, which must exist and must not be the first frame.
    const auto first = std::find_if(frames.begin(), frames.end(), [](const Seen& s) { return s.info.Gain[0] == 32; });
    ASSERT_NE(first, frames.end());
    ASSERT_NE(first, frames.begin());
    double darkest = 255, brightest = 0;
    for (auto it = frames.begin(); it != first; ++it) {
        EXPECT_EQ(it->info.Gain[1], 4);
        brightest = std::max(brightest, it->mean);
    }
    for (auto it = first; it != frames.end(); ++it) {
        EXPECT_EQ(it->info.Gain[1], 32);
        darkest = std::min(darkest, it->mean);
    }
    // Every frame numbered with the new gain is brighter than every one before.
    EXPECT_GT(darkest, brightest * 1.3);
}

}  // namespace
