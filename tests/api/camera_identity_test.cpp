// A handle keeps its own camera: opened by serial, and taken again after an
// unplug only when that same camera is back, by the preview and by grabs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using tarn::sim::Simulator;
namespace test = tarn::test;

struct CameraIdentity : ::testing::Test {
    Simulator sim{test::simSlots({{.slot = 0, .serial = "QN2SIM0000"}, {.slot = 3, .serial = "OTHERCAM3"}})};
    CameraHandle handle = nullptr;
    CapInfo cap = test::capWindow(64, 48);
    void SetUp() override { ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1); }
    void TearDown() override {
        if (handle) {
            EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
        }
        ::unsetenv("QN_CAMERA_DIR");
    }
    std::string serial() const {
        char text[QN_SERIAL_BUFFER_SIZE] = {};
        EXPECT_EQ(QN_Usb2GetSerial(handle, text), QN_STATUS_OK);
        return text;
    }
    // In use as QN_Usb2EnumCameras tells it, by serial.
    bool inUse(const std::string& serial) const {
        QN_CameraEntry entries[8];
        uint32_t count = 0;
        EXPECT_EQ(QN_Usb2EnumCameras(entries, 8, &count), QN_STATUS_OK);
        for (uint32_t i = 0; i < count && i < 8; ++i)
            if (entries[i].Serial == serial) return entries[i].InUse != 0;
        ADD_FAILURE() << serial << " is not listed";
        return false;
    }
    template <typename Pred>
    static bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
};

void countFrame(void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

TEST_F(CameraIdentity, OpenBySerial) {
    cap.Buffer = nullptr;
    EXPECT_EQ(QN_Usb2InitSerial(nullptr, &cap, &handle), QN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(QN_Usb2InitSerial("", &cap, &handle), QN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(handle, nullptr);
    CameraHandle none = nullptr;
    EXPECT_EQ(QN_Usb2InitSerial("NOSUCHCAM", &cap, &none), QN_STATUS_SERIAL_UNKNOWN);
    EXPECT_EQ(none, nullptr);

    ASSERT_EQ(QN_Usb2InitSerial("OTHERCAM3", &cap, &handle), QN_STATUS_OK);
    EXPECT_EQ(serial(), "OTHERCAM3");
    EXPECT_TRUE(inUse("OTHERCAM3"));
    EXPECT_FALSE(inUse("QN2SIM0000")) << "the first camera was passed over";
    CameraHandle again = nullptr;
    EXPECT_EQ(QN_Usb2InitSerial("OTHERCAM3", &cap, &again), QN_STATUS_IN_USE) << "held by the first handle";
    EXPECT_EQ(again, nullptr);
}

TEST_F(CameraIdentity, PreviewWaitsForItsOwnCamera) {
    sim.unplug(3);
    ASSERT_EQ(QN_Usb2Init("test", nullptr, &cap, &handle), QN_STATUS_OK);
    ASSERT_EQ(serial(), "QN2SIM0000");
    std::atomic<int> frames{0};
    ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(handle, countFrame, &frames), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Start(handle, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    ASSERT_TRUE(eventually([&] { return frames > 0; }));

    // Another camera arrives while this one is away: the preview searches
    // for some twenty rounds but must not take it.
    sim.unplug(0);
    sim.replug(3);
    EXPECT_FALSE(eventually([&] { return sim.framesServed(3) > 0 || inUse("OTHERCAM3"); }, 1s));
    EXPECT_EQ(serial(), "QN2SIM0000");

    sim.replug(0);
    const int before = frames;
    EXPECT_TRUE(eventually([&] { return frames > before + 3; })) << "the preview's own camera is back";
    EXPECT_EQ(sim.framesServed(3), 0u);
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
}

TEST_F(CameraIdentity, GrabAfterReplugTakesTheSameCameraAgain) {
    std::vector<unsigned char> raw(64 * 48), rgb(64 * 48 * 3);
    cap.Buffer = raw.data();
    ASSERT_EQ(QN_Usb2InitSerial("OTHERCAM3", &cap, &handle), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetRawData(handle, &cap), QN_STATUS_OK);

    // Away: the grab fails, and does not fall back on the free camera.
    sim.unplug(3);
    const int away = QN_Usb2GetRawData(handle, &cap);
    EXPECT_TRUE(away == QN_STATUS_TRANSFER_FAILED || away == QN_STATUS_NOT_OPEN) << away;
    EXPECT_FALSE(inUse("QN2SIM0000"));
    EXPECT_EQ(serial(), "OTHERCAM3");

    // Back: the next grab works without closing the handle.
    sim.replug(3);
    EXPECT_EQ(QN_Usb2GetRgbData(handle, &cap, rgb.data()), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2GetRawData(handle, &cap), QN_STATUS_OK);

    // A preview stopped while the camera was away leaves the link closed:
    // the grab opens it again.
    ASSERT_EQ(QN_Usb2Start(handle, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK);
    sim.unplug(3);
    std::this_thread::sleep_for(200ms);  // several reopen rounds of the preview
    EXPECT_EQ(QN_Usb2Stop(handle), QN_STATUS_OK);
    sim.replug(3);
    EXPECT_EQ(QN_Usb2GetRawData(handle, &cap), QN_STATUS_OK);
    EXPECT_EQ(serial(), "OTHERCAM3");
}

}  // namespace
