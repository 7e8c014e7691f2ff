// The live preview without a GUI (no QApplication in this process) against
// the in-process simulator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/child_process.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using tarn::sim::Simulator;

CapInfo window(uint32_t w, uint32_t h) { return tarn::test::capWindow(w, h, 0, 400, 300, 60); }

void onArrive(void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }
void onTrigger(uint32_t* level, void* user) { static_cast<std::atomic<int>*>(user)->store(int(*level)); }

struct Preview : ::testing::Test {
    Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    CameraHandle handle = nullptr;
    std::atomic<int> arrived{0};
    std::atomic<int> level{-1};  // outlives the preview, like every callback's user value must
    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        const CapInfo c = window(640, 480);
        ASSERT_EQ(QN_Usb2Init(nullptr, nullptr, &c, &handle), QN_STATUS_OK);
        ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(handle, onArrive, &arrived), QN_STATUS_OK);
    }
    void TearDown() override {
        EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);  // also ends a running preview
        ::unsetenv("QN_CAMERA_DIR");
    }
    int32_t start(int32_t w = -1, int32_t h = -1) {
        return QN_Usb2Start(handle, "preview", 0x50000000, 0, 0, w, h, nullptr, 0, 0, 0);
    }
    // Waits until `more` further frames arrived; false on time-out. It returns
    // at the last frame; the limit only bounds a stalled pipeline, and under
    // ThreadSanitizer on a loaded machine three full-size frames took ~3 s.
    bool frames(int more, std::chrono::milliseconds limit = 30s) {
        const int target = arrived.load() + more;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (arrived.load() < target)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(2ms);
        return true;
    }
};

TEST_F(Preview, FramesFlowAndTheDirectCameraCallsWait) {
    uint32_t answer = 0;
    std::vector<unsigned char> raw(640 * 480);
    CapInfo c = window(640, 480);
    c.Buffer = raw.data();
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_NO_PREVIEW);
    float rate = -1;
    EXPECT_EQ(QN_Usb2GetFrameRate(handle, &rate), QN_STATUS_NO_PREVIEW);

    ASSERT_EQ(start(), QN_STATUS_OK);
    EXPECT_TRUE(frames(5));
    EXPECT_EQ(start(), QN_STATUS_OK) << "a second start resumes and makes no second preview";
    EXPECT_EQ(QN_Usb2BitOperation(handle, 0, &answer), QN_STATUS_REFUSED);
    EXPECT_EQ(QN_Usb2GetOneFrameByExternal(handle, &c, 100, &answer), QN_STATUS_REFUSED);
    EXPECT_EQ(QN_Usb2SetOutTriggerCallBack(handle, onTrigger, &arrived), QN_STATUS_PREVIEW_RUNNING);

    ASSERT_EQ(QN_Usb2GetFrameRate(handle, &rate), QN_STATUS_OK);

    ASSERT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_NO_PREVIEW);
    const int after = arrived.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(arrived.load(), after) << "no frame after the stop";
    EXPECT_EQ(QN_Usb2BitOperation(handle, 0, &answer), QN_STATUS_OK);
}

// The camera paces frames at 25 per second: the data phase of a 160 x 120
// frame takes 40 ms at this bandwidth, and conversion adds little. The rate
// must be the frames fetched in each timer period per elapsed second.
TEST(PreviewRate, FramesPerSecondOfEachPeriod) {
    constexpr double kPaced = 25.0;
    auto options = tarn::test::simSlots({{.slot = 0}}, false);
    options.bytesPerSecond = 160 * 120 * kPaced;
    Simulator sim(options);
    ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
    const CapInfo c = tarn::test::capWindow(160, 120, 0, 400, 300, 60);
    CameraHandle handle = nullptr;
    ASSERT_EQ(QN_Usb2Init(nullptr, nullptr, &c, &handle), QN_STATUS_OK);
    std::atomic<int> arrived{0};
    ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(handle, onArrive, &arrived), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Start(handle, "rate", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    float rate = -1;
    ASSERT_EQ(QN_Usb2GetFrameRate(handle, &rate), QN_STATUS_OK);
    EXPECT_EQ(rate, 0.0f) << "no period has ended yet";

    // Each change of the reported rate marks the end of a period; the frames
    // that arrived in between are what the rate must count.
    struct Period {
        float rate;
        double seconds;
        int frames;
    };
    std::vector<Period> periods;
    auto tick = std::chrono::steady_clock::now();
    int arrivedAtTick = arrived.load();
    float last = rate;
    const auto end = tick + 5500ms;
    while (std::chrono::steady_clock::now() < end && periods.size() < 5) {
        std::this_thread::sleep_for(2ms);
        ASSERT_EQ(QN_Usb2GetFrameRate(handle, &rate), QN_STATUS_OK);
        if (rate == last) continue;
        const auto now = std::chrono::steady_clock::now();
        const int count = arrived.load();
        periods.push_back({rate, std::chrono::duration<double>(now - tick).count(), count - arrivedAtTick});
        tick = now;
        arrivedAtTick = count;
        last = rate;
    }
    ASSERT_GE(periods.size(), 4u) << "a new rate every second";
    float best = 0;
    // The first period began before the first observation: skip it.
    for (std::size_t i = 1; i < periods.size(); ++i) {
        const Period& p = periods[i];
        SCOPED_TRACE(testing::Message() << "period " << i << ": rate " << p.rate << ", " << p.frames << " frames in "
                                        << p.seconds << " s");
        EXPECT_NEAR(p.seconds, 1.0, 0.25) << "one period per second";
        EXPECT_NEAR(p.rate * p.seconds, p.frames, 2.5) << "the rate counts the frames of its own period";
        EXPECT_LE(p.rate, kPaced + 1.5) << "never above the camera's pace (one frame of phase allowed)";
        best = std::max(best, p.rate);
    }
    EXPECT_GE(best, kPaced * 0.8) << "the camera's pace is reached";

    // No frames in a whole period: exactly 0.
    sim.unplug(0);
    bool zero = false;
    for (int i = 0; i < 1750 && !zero; ++i) {
        std::this_thread::sleep_for(2ms);
        ASSERT_EQ(QN_Usb2GetFrameRate(handle, &rate), QN_STATUS_OK);
        zero = rate == 0.0f;
    }
    EXPECT_TRUE(zero) << "rate still " << rate << " after more than two periods without frames";
    EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
    ::unsetenv("QN_CAMERA_DIR");
}

// The last converted frame, copied by the frame callback: the frame a pause
// must freeze.
struct LastFrame {
    std::mutex mutex;
    std::vector<unsigned char> rgb = std::vector<unsigned char>(640 * 480 * 3);
    int count = 0;
};
void onFrame(unsigned char* rgb, void* user) {
    auto* last = static_cast<LastFrame*>(user);
    std::lock_guard g(last->mutex);
    std::copy(rgb, rgb + last->rgb.size(), last->rgb.begin());
    ++last->count;
}

TEST_F(Preview, PauseKeepsTheFrameShownAtThePause) {
    // The whole sensor width at decimation 2: the moving object is in view
    // most of the time, so consecutive frames differ.
    const CapInfo moving = tarn::test::capWindow(1280, 960, 0x18, 0, 0, 60);
    ASSERT_EQ(QN_Usb2SetPartOfCapInfo(handle, &moving), QN_STATUS_OK);
    LastFrame last;
    // A callback already under way still runs after it is replaced: the
    // preview ends before its user value does.
    struct StopFirst {
        CameraHandle h;
        ~StopFirst() {
            QN_Usb2Stop(h);
            QN_Usb2SetFrameCallBack(h, nullptr, nullptr);
        }
    } stopFirst{handle};
    ASSERT_EQ(QN_Usb2SetFrameCallBack(handle, onFrame, &last), QN_STATUS_OK);
    std::vector<unsigned char> first(640 * 480 * 3 + 4, 0xEE), second(first.size(), 0xEE);
    EXPECT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_NO_PREVIEW);
    ASSERT_EQ(start(), QN_STATUS_OK);
    ASSERT_TRUE(frames(3));
    EXPECT_EQ(QN_Usb2GetPausedRgbData(handle, first.data()), QN_STATUS_NOT_PAUSED);
    EXPECT_EQ(QN_Usb2Pause(handle, 0), QN_STATUS_OK) << "resuming a running preview changes nothing";

    // The camera's picture and the processing change just before the pause.
    sim.setDark(0, true);
    ASSERT_EQ(QN_Usb2SetBw(handle, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_OK);
    std::vector<unsigned char> shown;
    {
        std::lock_guard g(last.mutex);
        shown = last.rgb;
    }
    ASSERT_EQ(QN_Usb2GetPausedRgbData(handle, first.data()), QN_STATUS_OK);
    EXPECT_EQ(std::count(first.end() - 4, first.end(), 0xEE), 4) << "exactly 921,600 bytes";
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), first.begin())) << "the frozen frame is the last one converted";
    const int frozenAt = arrived.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(arrived.load(), frozenAt) << "no capture while paused";

    // While paused: the picture and the processing change again, and an
    // on-demand frame (through the same conversion) is taken.
    sim.setDark(0, false);
    ASSERT_EQ(QN_Usb2SetBw(handle, 0), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SetGammaValue(handle, 0.5f, 1), QN_STATUS_OK);
    std::vector<unsigned char> raw(1280 * 960), onDemand(640 * 480 * 3);
    CapInfo c = moving;
    c.Buffer = raw.data();
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, onDemand.data()), QN_STATUS_OK);
    EXPECT_FALSE(std::equal(onDemand.begin(), onDemand.end(), first.begin())) << "a later frame looks different";

    ASSERT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_OK) << "pausing twice";
    ASSERT_EQ(QN_Usb2GetPausedRgbData(handle, second.data()), QN_STATUS_OK);
    EXPECT_EQ(first, second) << "pausing twice keeps the first frozen frame";

    const std::string dir = tarn::test::tempDir();
    ASSERT_EQ(QN_Usb2SavePausedFrameAsBmp(handle, (dir + "/paused.bmp").c_str()), QN_STATUS_OK);
    EXPECT_EQ(std::filesystem::file_size(dir + "/paused.bmp"), 54u + 640u * 480u * 3u);
    std::ifstream in(dir + "/paused.bmp", std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 54u + shown.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), file.begin() + 54)) << "the file holds the frozen frame";

    ASSERT_EQ(QN_Usb2Pause(handle, 0), QN_STATUS_OK);
    EXPECT_TRUE(frames(3)) << "frames flow again after the resume";
    EXPECT_EQ(QN_Usb2SavePausedFrameAsBmp(handle, (dir + "/no.bmp").c_str()), QN_STATUS_NOT_PAUSED);
    EXPECT_FALSE(std::filesystem::exists(dir + "/no.bmp"));
    std::filesystem::remove_all(dir);
}

TEST_F(Preview, SnapshotAndPreviewCopyAtTheClientSize) {
    ASSERT_EQ(start(0, 0), QN_STATUS_OK);
    const ViewWin view{10, 20, 401, 300};
    ASSERT_EQ(QN_Usb2SetViewWin(handle, &view), QN_STATUS_OK);
    ViewWin back{};
    ASSERT_EQ(QN_Usb2GetViewWin(handle, &back), QN_STATUS_OK);
    EXPECT_EQ(back.Width, 401);
    EXPECT_EQ(back.Height, 300);

    std::vector<unsigned char> copy(401 * 300 * 3 + 4, 0xEE);
    ASSERT_EQ(QN_Usb2GetPreviewData(handle, copy.data()), QN_STATUS_OK);
    EXPECT_EQ(std::count(copy.end() - 4, copy.end(), 0xEE), 4) << "packed rows: 401 x 3 x 300 bytes";
    EXPECT_LT(std::count(copy.begin(), copy.end() - 4, 0xEE), 401 * 300) << "the copy was written";

    const std::string dir = tarn::test::tempDir();
    const std::string path = dir + "/snap.bmp";
    ASSERT_EQ(QN_Usb2SavePreviewAsBmp(handle, path.c_str()), QN_STATUS_OK);
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(std::filesystem::file_size(path), 361254u) << "rows of 1204 bytes";

    ASSERT_EQ(QN_Usb2ResetViewWin(handle), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetViewWin(handle, &back), QN_STATUS_OK);
    EXPECT_EQ(back.Width, 640);
    EXPECT_EQ(back.Height, 480);
    std::filesystem::remove_all(dir);
}

double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// The same sensor area at two sizes: scaled to one client size, both look
// alike; a frame drawn with the other frame's shape does not.
TEST_F(Preview, EveryFrameIsShownWithItsOwnShape) {
    const CapInfo full = window(640, 480);
    const CapInfo half = tarn::test::capWindow(640, 480, 0x18, 400, 300, 60);  // 320 x 240
    ASSERT_EQ(start(320, 240), QN_STATUS_OK);
    std::vector<unsigned char> refFull(320 * 240 * 3), refHalf(refFull.size()), copy(refFull.size());
    ASSERT_TRUE(frames(3));
    ASSERT_EQ(QN_Usb2GetPreviewData(handle, refFull.data()), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SetPartOfCapInfo(handle, &half), QN_STATUS_OK);
    ASSERT_TRUE(frames(3));
    ASSERT_EQ(QN_Usb2GetPreviewData(handle, refHalf.data()), QN_STATUS_OK);
    const double alike = meanDifference(refFull, refHalf);
    ASSERT_LT(alike, 0.5) << "both sizes show the same picture";

    auto shape = [&](const std::vector<unsigned char>& shown) {
        return std::min(meanDifference(shown, refFull), meanDifference(shown, refHalf));
    };
    int misShaped = 0, checked = 0;
    double worst = 0;
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(QN_Usb2SetPartOfCapInfo(handle, i % 2 ? &full : &half), QN_STATUS_OK);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 7)));
        if (i % 10 == 0) {
            // The frozen frame keeps the shape of the frame in the buffer
            // (the copy of a paused preview is made from it).
            ASSERT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_OK);
            ASSERT_EQ(QN_Usb2GetPreviewData(handle, copy.data()), QN_STATUS_OK);
            ASSERT_EQ(QN_Usb2Pause(handle, 0), QN_STATUS_OK);
        } else {
            ASSERT_EQ(QN_Usb2GetPreviewData(handle, copy.data()), QN_STATUS_OK);
        }
        const double d = shape(copy);
        worst = std::max(worst, d);
        misShaped += d > 0.6;  // a frame drawn with the other shape differs by 1.2 or more
        ++checked;
    }
    EXPECT_EQ(misShaped, 0) << "of " << checked << " copies; worst mean difference " << worst << ", sizes differ by "
                            << alike;
}

// The one-shot controllers' results reach the word given with the start.
std::atomic<uint32_t> gAeReport{0}, gAwbReport{0};
void onExposure(uint32_t* word) { gAeReport = *word; }
void onWhiteBalance(uint32_t* word) { gAwbReport = *word | 0x80000000u; }

TEST_F(Preview, OneShotControllersSteerTowardTheirTargets) {
    uint32_t aeWord = 0, awbWord = 0;
    ASSERT_EQ(start(), QN_STATUS_OK);
    ASSERT_TRUE(frames(2));
    // The first report that meets pred, or 0 after five seconds.
    auto report = [&](std::atomic<uint32_t>& seen, auto pred) {
        seen = 0;
        for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms))
            if (const uint32_t v = seen.load(); v != 0 && pred(v)) return v;
        return 0u;
    };
    // Exposure 60 to start with: a bright target raises it, a dark one lowers it.
    ASSERT_EQ(QN_Usb2AutoExposure(handle, 1, 230, onExposure, &aeWord), QN_STATUS_OK);
    const uint32_t brighter = report(gAeReport, [](uint32_t e) { return e > 60; });
    EXPECT_GT(brighter, 60u) << "no report above the starting exposure";
    ASSERT_EQ(QN_Usb2AutoExposure(handle, 1, 10, onExposure, &aeWord), QN_STATUS_OK);
    EXPECT_NE(report(gAeReport, [&](uint32_t e) { return e < brighter; }), 0u) << "no report below " << brighter;
    ASSERT_EQ(QN_Usb2AutoExposure(handle, 0, 10, onExposure, &aeWord), QN_STATUS_OK);

    ASSERT_EQ(QN_Usb2AWB(handle, 1, 0, 0, 0, onWhiteBalance, &awbWord), QN_STATUS_OK);
    const uint32_t gains = report(gAwbReport, [](uint32_t) { return true; }) & 0xFFFFFFu;
    ASSERT_NE(gains, 0u) << "a white-balance report";
    for (int shift : {0, 8, 16}) {
        const uint32_t g = (gains >> shift) & 0xFF;
        EXPECT_TRUE(g >= 1 && g <= 63) << "gain " << g;
    }
    ASSERT_EQ(QN_Usb2AWB(handle, 0, 0, 0, 0, onWhiteBalance, &awbWord), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);  // before the words go
}

TEST_F(Preview, TriggerWithPreviewReadsTheInputEachFrame) {
    ASSERT_EQ(QN_Usb2SetOutTriggerCallBackWithPreview(handle, onTrigger, &level), QN_STATUS_OK);
    sim.setTriggerLevel(0, true);
    ASSERT_EQ(start(), QN_STATUS_OK);
    ASSERT_TRUE(frames(3));
    EXPECT_EQ(level.load(), 1);
    sim.setTriggerLevel(0, false);
    ASSERT_TRUE(frames(3));
    EXPECT_EQ(level.load(), 0);
}

TEST_F(Preview, UnplugReplugAndStopDuringRecovery) {
    ASSERT_EQ(start(), QN_STATUS_OK);
    ASSERT_TRUE(frames(3));
    sim.unplug(0);
    std::this_thread::sleep_for(200ms);
    const int during = arrived.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(arrived.load(), during + 1) << "no frames while the camera is gone";
    sim.replug(0);
    EXPECT_TRUE(frames(3)) << "frames flow again after the replug, without a restart";

    sim.unplug(0);
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "stop ends the retry loop at once";
}

TEST_F(Preview, SilentCameraCostsTheTimeOutOnceAndStopStillReturns) {
    ASSERT_EQ(start(), QN_STATUS_OK);
    ASSERT_TRUE(frames(2));
    sim.setFault(0, tarn::sim::Fault::NoAnswer);
    std::this_thread::sleep_for(300ms);  // the capture thread now waits for an answer
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
}

TEST_F(Preview, HammeredFromTheControllingThread) {
    const CapInfo sizes[] = {window(640, 480), window(320, 240), window(1280, 960)};
    // A thousand cycles: with ASan's leak check any per-cycle leak shows.
    // Under ThreadSanitizer fewer do for finding races, at a tenth of the speed.
#if defined(__SANITIZE_THREAD__)
    constexpr int kCycles = 150;
#else
    constexpr int kCycles = 1000;
#endif
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_EQ(start(), QN_STATUS_OK);
        QN_Usb2SetPartOfCapInfo(handle, &sizes[i % 3]);
        if (i % 5 == 0) {
            EXPECT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_OK);
            QN_Usb2SetCapInfo(handle, &sizes[(i + 1) % 3]);
            EXPECT_EQ(QN_Usb2Pause(handle, 0), QN_STATUS_OK);
        }
        ASSERT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
    }
    ASSERT_EQ(start(), QN_STATUS_OK);
    EXPECT_TRUE(frames(3)) << "still healthy after the hammering";
}

TEST(PreviewNoHandle, RefuseNullHandle) {
    float rate;
    ViewWin v{};
    unsigned char b[4];
    const int results[] = {
        QN_Usb2Start(nullptr, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0),
        QN_Usb2Stop(nullptr),
        QN_Usb2Pause(nullptr, 1),
        QN_Usb2SetViewWin(nullptr, &v),
        QN_Usb2GetViewWin(nullptr, &v),
        QN_Usb2ResetViewWin(nullptr),
        QN_Usb2GetFrameRate(nullptr, &rate),
        QN_Usb2GetPausedRgbData(nullptr, b),
        QN_Usb2SavePausedFrameAsBmp(nullptr, "x"),
        QN_Usb2SavePreviewAsBmp(nullptr, "x"),
        QN_Usb2GetPreviewData(nullptr, b),
        QN_Usb2SetOverlay(nullptr, "x", 0, 0, 0, 1),
        QN_Usb2SetFrameArriveCallBack(nullptr, nullptr, nullptr),
        QN_Usb2SetOutTriggerCallBackWithPreview(nullptr, nullptr, nullptr),
        QN_Usb2DetectNoisePixel(nullptr),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], QN_STATUS_NULL_HANDLE) << "call " << i;
}

}  // namespace
