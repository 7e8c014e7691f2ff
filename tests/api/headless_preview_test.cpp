// The preview of a program without a GUI, through the C interface: preview
// copies at once, text on the frame, thread priorities, and counting cameras
// while another handle opens one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

CapInfo capture(unsigned char* buffer, uint32_t width, uint32_t height) {
    CapInfo c{};
    c.Buffer = buffer;
    c.Width = width;
    c.Height = height;
    c.Exposure = 100;
    c.Gain[0] = c.Gain[1] = c.Gain[2] = 16;
    return c;
}

struct HeadlessPreview : ::testing::Test {
    // Throttled: a full frame takes tens of milliseconds on the wire.
    tarn::sim::Simulator sim{tarn::test::simSlots({{.slot = 0}, {.slot = 1}}, false)};
    std::vector<unsigned char> raw = std::vector<unsigned char>(QN_MAX_RAW_BYTES);
    CameraHandle h = nullptr;

    void SetUp() override { ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1); }
    void TearDown() override {
        if (h) {
            QN_Usb2Stop(h);
            EXPECT_EQ(QN_Usb2Uninit(&h), QN_STATUS_OK);
        }
        ::unsetenv("QN_CAMERA_DIR");
    }
    void open(uint32_t width, uint32_t height) {
        const CapInfo c = capture(raw.data(), width, height);
        uint32_t ordinal = 0;
        ASSERT_EQ(QN_Usb2Init("headless", &ordinal, &c, &h), QN_STATUS_OK);
    }
    bool waitForFrames() {
        float rate = 0;
        for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(50ms))
            if (QN_Usb2GetFrameRate(h, &rate) == QN_STATUS_OK && rate > 0) return true;
        return false;
    }
};

TEST_F(HeadlessPreview, PreviewDataCopiesTheFrameThatIsThereAtOnce) {
    open(QN_SENSOR_WIDTH, QN_SENSOR_HEIGHT);
    ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, 64, 48, nullptr, 0, 0, 0), QN_STATUS_OK);
    ASSERT_TRUE(waitForFrames());
    std::vector<unsigned char> copy(64 * 48 * 3, 0);
    auto sequence = [this] {
        QN_FrameInfo info{};
        info.StructSize = sizeof info;
        EXPECT_EQ(QN_Usb2GetFrameInfo(h, &info), QN_STATUS_OK);
        return info.Sequence;
    };
    const uint64_t before = sequence();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(QN_Usb2GetPreviewData(h, copy.data()), QN_STATUS_OK);
    // Twenty waits for the next full frame would span at least nineteen new
    // frames, however slow the machine.
    EXPECT_LT(sequence() - before, 19u);
    EXPECT_NE(std::count(copy.begin(), copy.end(), 0), std::ptrdiff_t(copy.size())) << "a picture, not black";
}

std::atomic<int> gMaskCalls{0};
void drawText(void* painter, void*) {
    static_cast<QPainter*>(painter)->drawText(2, 12, QStringLiteral("text"));
    ++gMaskCalls;
}

TEST_F(HeadlessPreview, TextOnTheFrameWithoutAGuiApplicationIsANoOp) {
    open(64, 48);
    gMaskCalls = 0;
    ASSERT_EQ(QN_Usb2SetMaskCallBack(h, &drawText, nullptr), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SetMask(h, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    ASSERT_TRUE(waitForFrames());
    std::this_thread::sleep_for(200ms);
    // Still here: Qt would have ended the process on the first text.
    EXPECT_EQ(gMaskCalls.load(), 0);
    std::vector<unsigned char> rgb(64 * 48 * 3);
    const CapInfo c = capture(raw.data(), 64, 48);
    EXPECT_EQ(QN_Usb2GetRgbData(h, &c, rgb.data()), QN_STATUS_OK) << "on-demand conversions run the marks too";
    EXPECT_EQ(gMaskCalls.load(), 0);
}

// Nice values of this process's threads by name.
std::map<std::string, int> threadNiceValues() {
    std::map<std::string, int> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the parenthesised name: state is field 3, nice field 19.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {}
        out[name] = std::stoi(field);
    }
    return out;
}

TEST_F(HeadlessPreview, ThreadPrioritiesBecomeNiceValues) {
    open(64, 48);
    // Lower priorities are always allowed: lowest (-2) and below normal (-1).
    ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, -2, -1), QN_STATUS_OK);
    ASSERT_TRUE(waitForFrames());
    const auto nice = threadNiceValues();
    ASSERT_TRUE(nice.count("tarn-capture") && nice.count("tarn-display"));
    EXPECT_EQ(nice.at("tarn-capture"), 4);
    EXPECT_EQ(nice.at("tarn-display"), 2);
}

TEST_F(HeadlessPreview, CountingNeverTakesAFreeCameraFromAnOpen) {
    open(64, 48);  // slot 0 is held; slot 1 stays free between the opens below
    std::atomic<bool> stop{false};
    std::thread counter([&] {
        uint32_t n = 0;
        while (!stop) QN_Usb2GetNumberDevices(h, &n);
    });
    int refused = 0;
    std::vector<unsigned char> other(64 * 48);
    const CapInfo c = capture(other.data(), 64, 48);
    for (int i = 0; i < 300; ++i) {
        CameraHandle second = nullptr;
        uint32_t ordinal = 0;
        if (QN_Usb2Init("second", &ordinal, &c, &second) != QN_STATUS_OK) ++refused;
        if (second) QN_Usb2Uninit(&second);
    }
    stop = true;
    counter.join();
    EXPECT_EQ(refused, 0);
}

// A preview far larger than a BMP file can be: the snapshot is refused with a
// status, never an abort, and odd sizes are answered, not taken.
TEST_F(HeadlessPreview, SnapshotsOfHugePreviewsAreRefusedWithAStatus) {
    open(64, 48);
    const std::string path = (std::filesystem::temp_directory_path() / "tarn-huge-snapshot.bmp").string();
    std::filesystem::remove(path);
    ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, 100000, 100000, nullptr, 0, 0, 0), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2SavePreviewAsBmp(h, path.c_str()), QN_STATUS_BAD_ARGUMENT);
    const ViewWin huge{0, 0, INT32_MAX, INT32_MAX};
    EXPECT_EQ(QN_Usb2SetViewWin(h, &huge), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2SavePreviewAsBmp(h, path.c_str()), QN_STATUS_BAD_ARGUMENT);
    for (const ViewWin negative : {ViewWin{0, 0, -1, 10}, ViewWin{0, 0, 10, -5}, ViewWin{0, 0, INT32_MIN, INT32_MIN}})
        EXPECT_EQ(QN_Usb2SetViewWin(h, &negative), QN_STATUS_BAD_ARGUMENT);
    ViewWin now{};
    ASSERT_EQ(QN_Usb2GetViewWin(h, &now), QN_STATUS_OK);
    EXPECT_EQ(now.Width, INT32_MAX) << "a refused size changes nothing";

    // Asked at a size that fits, then grown past the format before the
    // capture thread gets to it: no file, no abort, the request waits.
    const ViewWin small{0, 0, 32, 24};
    ASSERT_EQ(QN_Usb2SetViewWin(h, &small), QN_STATUS_OK);
    ASSERT_TRUE(waitForFrames());
    ASSERT_EQ(QN_Usb2Pause(h, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SavePreviewAsBmp(h, path.c_str()), QN_STATUS_OK);
    const ViewWin grown{0, 0, 70000, 70000};
    ASSERT_EQ(QN_Usb2SetViewWin(h, &grown), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Pause(h, 0), QN_STATUS_OK);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Back to a size that fits: the pending request is written.
    ASSERT_EQ(QN_Usb2SetViewWin(h, &small), QN_STATUS_OK);
    for (auto end = Clock::now() + 10s; Clock::now() < end && !std::filesystem::exists(path);)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(QN_Usb2Stop(h), QN_STATUS_OK);
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 96u * 24u);
    std::filesystem::remove(path);
}

// A snapshot that fits the format but takes long to write: stopping gives it
// up at once and leaves no half-written file.
TEST_F(HeadlessPreview, StopDoesNotWaitForALargeSnapshot) {
    open(64, 48);
    const std::string path = (std::filesystem::temp_directory_path() / "tarn-large-snapshot.bmp").string();
    std::filesystem::remove(path);
    ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, 20000, 20000, nullptr, 0, 0, 0), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SavePreviewAsBmp(h, path.c_str()), QN_STATUS_OK);
    // The picture is written beside the file (path.partN-M) until it is whole.
    const auto writing = [&] {
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
            if (e.path().string().starts_with(path + ".part")) return true;
        return false;
    };
    for (auto end = Clock::now() + 10s; Clock::now() < end && !writing();) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(writing());
    const auto t0 = Clock::now();
    ASSERT_EQ(QN_Usb2Stop(h), QN_STATUS_OK);
    // Writing the whole 1.2 GB file would take many seconds.
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(writing());
}

struct RateProbe {
    CameraHandle h = nullptr;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
};

// Waits inside the callback until the test has begun stopping the preview.
void readRateWhileStopping(void* user) {
    auto* p = static_cast<RateProbe*>(user);
    if (p->release) return;
    p->inside = true;
    while (!p->release) std::this_thread::sleep_for(1ms);
    float rate = -1;
    if (QN_Usb2GetFrameRate(p->h, &rate) != QN_STATUS_OK || rate < 0) ++p->wrong;
    ++p->calls;
}

TEST_F(HeadlessPreview, FrameRateStaysReadableInACallbackWhileStopRuns) {
    open(64, 48);
    for (int cycle = 0; cycle < 3; ++cycle) {
        RateProbe probe;
        probe.h = h;
        ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(h, &readRateWhileStopping, &probe), QN_STATUS_OK);
        ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
        while (!probe.inside) std::this_thread::sleep_for(1ms);
        std::thread stopper([&] { EXPECT_EQ(QN_Usb2Stop(h), QN_STATUS_OK); });
        // Stop has a moment to reach the join; then the callback goes on.
        std::this_thread::sleep_for(50ms);
        probe.release = true;
        stopper.join();
        EXPECT_EQ(probe.calls.load(), 1);
        EXPECT_EQ(probe.wrong.load(), 0) << "cycle " << cycle;
        ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(h, nullptr, nullptr), QN_STATUS_OK);
    }
}

// What the first frame callback of a preview reads as the frame rate.
struct FirstRate {
    CameraHandle h = nullptr;
    Clock::time_point started;
    std::atomic<int> status{-1};
    std::atomic<float> rate{-1};
    std::atomic<bool> early{false};
};

void readRateOnce(unsigned char*, void* user) {
    auto* p = static_cast<FirstRate*>(user);
    if (p->status.load() != -1) return;
    float rate = -1;
    const int status = QN_Usb2GetFrameRate(p->h, &rate);
    p->rate = rate;
    // Before the rate timer's first turn nothing has been measured yet.
    p->early = Clock::now() - p->started < 900ms;
    p->status = status;
}

TEST_F(HeadlessPreview, NewPreviewsRateStartsAtZeroNotAtTheLastOnes) {
    open(64, 48);
    for (int cycle = 0; cycle < 3; ++cycle) {
        FirstRate probe;
        probe.h = h;
        ASSERT_EQ(QN_Usb2SetFrameCallBack(h, &readRateOnce, &probe), QN_STATUS_OK);
        probe.started = Clock::now();
        ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
        for (auto end = Clock::now() + 30s; Clock::now() < end && probe.status == -1;) std::this_thread::sleep_for(1ms);
        // A measured rate, which the next preview must not show as its own.
        EXPECT_TRUE(waitForFrames());
        ASSERT_EQ(QN_Usb2Stop(h), QN_STATUS_OK);
        EXPECT_EQ(probe.status.load(), QN_STATUS_OK) << "cycle " << cycle;
        if (probe.early) {
            EXPECT_EQ(probe.rate.load(), 0.0f) << "cycle " << cycle;
        }
        ASSERT_EQ(QN_Usb2SetFrameCallBack(h, nullptr, nullptr), QN_STATUS_OK);
    }
}

}  // namespace
