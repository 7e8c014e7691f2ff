// Device-change events against the camsim program, driven by its unplug and
// replug commands.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qn_usb2.h"
#include "support/cap_info.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
namespace test = tarn::test;
using Event = std::pair<uint32_t, std::string>;

// The events a callback saw, in order.
struct Recorder {
    // Guards events, enumerated and uninitAnswers. The callback thread appends to them while the
    // test thread reads them.
    std::mutex mutex;
    // Notified after each recorded event, so waitFor wakes as soon as enough events have arrived.
    std::condition_variable cv;
    std::vector<Event> events;
    std::vector<int> enumerated;  // QN_Usb2EnumCameras' count inside each call
    // When set, every callback call tries to free this handle and records the answer.
    CameraHandle* uninitTarget = nullptr;
    std::vector<int> uninitAnswers;  // QN_Usb2Uninit inside each call
    bool stopInside = false;         // the first call sets no callback

    // Runs on the library's event thread. All library calls are made before the mutex is taken, so
    // none of them runs under the recorder's lock. A null serial is stored as "(null)" so it can
    // still be compared.
    static void record(uint32_t event, const char* serial, void* user) {
        auto* self = static_cast<Recorder*>(user);
        uint32_t count = 0;
        // A null array with zero capacity asks only for the count. A failed call is stored as -1.
        const int listed = QN_Usb2EnumCameras(nullptr, 0, &count) == QN_STATUS_OK ? int(count) : -1;
        const int uninit = self->uninitTarget ? QN_Usb2Uninit(self->uninitTarget) : 0;
        // Clears the registered callback from inside this very call.
        if (self->stopInside) QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr);
        {
            std::lock_guard l(self->mutex);
            self->events.emplace_back(event, serial ? serial : "(null)");
            self->enumerated.push_back(listed);
            self->uninitAnswers.push_back(uninit);
        }
        self->cv.notify_all();
    }
    // Waits for `n` events in all.
    std::vector<Event> waitFor(std::size_t n) {
        std::unique_lock l(mutex);
        cv.wait_for(l, 10s, [&] { return events.size() >= n; });
        return events;
    }
    std::size_t count() {
        std::lock_guard l(mutex);
        return events.size();
    }
};

struct DeviceChange : ::testing::Test {
    std::string dir = test::tempDir();
    // Serves the cameras in slots 0 and 1, without frame pacing, under a fresh temporary
    // directory.
    test::Child camsim{{CAMSIM_PROGRAM, "--dir", dir, "--slots", "0,1", "--unthrottled"}};
    // Members, so that the callback is taken off before any of them goes.
    Recorder rec, second, third;

    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(camsim.started());
        // The child's first output line confirms it is serving before the library is pointed at
        // its directory.
        ASSERT_EQ(camsim.line(), "camsim: serving slots 0,1 in " + dir);
        ::setenv("QN_CAMERA_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        // Some tests have already cleared the callback by this point, and clearing it a second
        // time is expected to succeed as well.
        EXPECT_EQ(QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr), QN_STATUS_OK);
        ::unsetenv("QN_CAMERA_DIR");
    }
    // Every camsim command answers "ok" on success.
    void plug(const std::string& cmd) { ASSERT_EQ(camsim.command(cmd), "ok") << cmd; }
};

TEST_F(DeviceChange, ArrivalAndRemovalOfAFreeCameraOnly) {
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(&Recorder::record, &rec), QN_STATUS_OK);
    plug("unplug 1");
    EXPECT_EQ(rec.waitFor(1), (std::vector<Event>{{QN_CAMERA_REMOVED, "QN2SIM0001"}}))
        << "the cameras attached at the start give no event, a free one no lost";
    plug("replug 1");
    EXPECT_EQ(rec.waitFor(2),
              (std::vector<Event>{{QN_CAMERA_REMOVED, "QN2SIM0001"}, {QN_CAMERA_ARRIVED, "QN2SIM0001"}}));
    std::lock_guard l(rec.mutex);
    // One camera is listed during the removal event and two after the replug, as the callback saw
    // them at the time.
    EXPECT_EQ(rec.enumerated, (std::vector<int>{1, 2})) << "the callback lists the cameras as they are then";
}

TEST_F(DeviceChange, LostAndBackForTheHeldCameraWhichGrabsAgain) {
    CapInfo cap = test::capWindow(64, 48);
    std::vector<unsigned char> raw(64 * 48);
    cap.Buffer = raw.data();
    CameraHandle handle = nullptr;
    ASSERT_EQ(QN_Usb2InitSerial("QN2SIM0000", &cap, &handle), QN_STATUS_OK);
    // Set before the callback is registered, so every event, the first included, tries the uninit.
    rec.uninitTarget = &handle;
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(&Recorder::record, &rec), QN_STATUS_OK);

    plug("unplug 0");
    // The held camera produces REMOVED and then LOST, in that order.
    EXPECT_EQ(rec.waitFor(2), (std::vector<Event>{{QN_CAMERA_REMOVED, "QN2SIM0000"}, {QN_CAMERA_LOST, "QN2SIM0000"}}));
    EXPECT_NE(QN_Usb2GetRawData(handle, &cap), QN_STATUS_OK) << "away";
    plug("replug 0");
    EXPECT_EQ(rec.waitFor(4), (std::vector<Event>{{QN_CAMERA_REMOVED, "QN2SIM0000"},
                                                  {QN_CAMERA_LOST, "QN2SIM0000"},
                                                  {QN_CAMERA_ARRIVED, "QN2SIM0000"},
                                                  {QN_CAMERA_BACK, "QN2SIM0000"}}));
    EXPECT_EQ(QN_Usb2GetRawData(handle, &cap), QN_STATUS_OK) << "back means the next grab gets a frame";
    {
        std::lock_guard l(rec.mutex);
        // All four events tried to free the handle and each got QN_STATUS_REFUSED, so the handle
        // is still valid below.
        EXPECT_EQ(rec.uninitAnswers, std::vector<int>(4, QN_STATUS_REFUSED)) << "no handle freed from the callback";
    }
    // Cleared before the uninit, so no call to record can reach the handle while it is being
    // freed.
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr), QN_STATUS_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);

    // A closed handle's camera is like any other again.
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(&Recorder::record, &second), QN_STATUS_OK);
    plug("unplug 0");
    // With the handle closed, removing camera 0 now yields only REMOVED, just as it does for
    // camera 1.
    EXPECT_EQ(second.waitFor(1), (std::vector<Event>{{QN_CAMERA_REMOVED, "QN2SIM0000"}}));
    plug("unplug 1");
    EXPECT_EQ(second.waitFor(2),
              (std::vector<Event>{{QN_CAMERA_REMOVED, "QN2SIM0000"}, {QN_CAMERA_REMOVED, "QN2SIM0001"}}))
        << "no lost for the closed handle's camera";
}

// The unplug and replug come back to back, perhaps within one rescan, and both the loss and the
// return must still be reported.
TEST_F(DeviceChange, AQuickReplugOfTheHeldCameraIsNotMissed) {
    CapInfo cap = test::capWindow(64, 48);
    CameraHandle handle = nullptr;
    ASSERT_EQ(QN_Usb2InitSerial("QN2SIM0001", &cap, &handle), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(&Recorder::record, &rec), QN_STATUS_OK);
    plug("unplug 1");
    plug("replug 1");  // perhaps before any rescan
    EXPECT_EQ(rec.waitFor(4), (std::vector<Event>{{QN_CAMERA_REMOVED, "QN2SIM0001"},
                                                  {QN_CAMERA_LOST, "QN2SIM0001"},
                                                  {QN_CAMERA_ARRIVED, "QN2SIM0001"},
                                                  {QN_CAMERA_BACK, "QN2SIM0001"}}));
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2Uninit(&handle), QN_STATUS_OK);
}

TEST_F(DeviceChange, NullStopsTheEventsFromOutsideAndInside) {
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(&Recorder::record, &rec), QN_STATUS_OK);
    // Cleared at once, so the plug commands below must not reach rec.
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr), QN_STATUS_OK);
    plug("unplug 1");
    plug("replug 1");

    // From inside: the call that stops them is the last.
    Recorder& inside = second;
    inside.stopInside = true;
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(&Recorder::record, &inside), QN_STATUS_OK);
    // inside switches itself off during this event, so it keeps exactly one event.
    plug("unplug 0");
    ASSERT_EQ(inside.waitFor(1).size(), 1u);

    // Events again under a new callback; neither former one hears of them.
    ASSERT_EQ(QN_Usb2SetDeviceChangeCallBack(&Recorder::record, &third), QN_STATUS_OK);
    // Camera 1 was replugged and camera 0 unplugged earlier, so these two commands give one
    // REMOVED and one ARRIVED, both heard by third.
    plug("unplug 1");
    plug("replug 0");
    const auto seen = third.waitFor(2);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(rec.count(), 0u) << "events after the first callback was taken off";
    EXPECT_EQ(inside.count(), 1u) << "events after the callback took itself off";
}

}  // namespace
