// The live preview without a GUI (no QApplication in this process) against
// the in-process simulator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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
    // Waits until `more` further frames arrived; false on time-out.
    bool frames(int more, std::chrono::milliseconds limit = 5000ms) {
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

    std::this_thread::sleep_for(1200ms);
    ASSERT_EQ(QN_Usb2GetFrameRate(handle, &rate), QN_STATUS_OK);
    EXPECT_GT(rate, 5.0f);

    ASSERT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_NO_PREVIEW);
    const int after = arrived.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(arrived.load(), after) << "no frame after the stop";
    EXPECT_EQ(QN_Usb2BitOperation(handle, 0, &answer), QN_STATUS_OK);
}

TEST_F(Preview, PauseKeepsTheFirstFrozenFrame) {
    std::vector<unsigned char> first(640 * 480 * 3 + 4, 0xEE), second(first.size(), 0xEE);
    EXPECT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_NO_PREVIEW);
    ASSERT_EQ(start(), QN_STATUS_OK);
    ASSERT_TRUE(frames(3));
    EXPECT_EQ(QN_Usb2GetPausedRgbData(handle, first.data()), QN_STATUS_NOT_PAUSED);
    EXPECT_EQ(QN_Usb2Pause(handle, 0), QN_STATUS_OK) << "resuming a running preview changes nothing";

    ASSERT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetPausedRgbData(handle, first.data()), QN_STATUS_OK);
    EXPECT_EQ(std::count(first.end() - 4, first.end(), 0xEE), 4) << "exactly 921,600 bytes";
    const int frozenAt = arrived.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(arrived.load(), frozenAt) << "no capture while paused";
    ASSERT_EQ(QN_Usb2Pause(handle, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetPausedRgbData(handle, second.data()), QN_STATUS_OK);
    EXPECT_EQ(first, second);

    const std::string dir = tarn::test::tempDir();
    ASSERT_EQ(QN_Usb2SavePausedFrameAsBmp(handle, (dir + "/paused.bmp").c_str()), QN_STATUS_OK);
    EXPECT_EQ(std::filesystem::file_size(dir + "/paused.bmp"), 54u + 640u * 480u * 3u);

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
