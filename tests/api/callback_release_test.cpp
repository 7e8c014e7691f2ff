// Switching a per-frame callback off: once the setter has returned, the
// former callback neither runs nor starts, so its user data (or result word)
// may be freed; from inside the callback itself the setter returns at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each value picks one branch in setCallback. kindName indexes its names array by the enum's
// integer value, so both lists must stay in the same order.
enum class Kind { Frame, FrameArrive, TriggerWithPreview, Mask, WhiteBalance, Exposure, Motion };

// The test thread and the library's callback thread both use this struct, so each field that the
// callback writes, or that both sides read while it runs, is atomic. The plain fields are set
// before the callback is switched on.
struct Probe {
    uint32_t word = 0;  // first: the result word leads back to the probe
    CameraHandle h = nullptr;
    Kind kind = Kind::Frame;
    bool removeFromInside = false;
    // Holds true only while body runs. The test polls it to tell that a call is under way, and
    // checks it again once the setter has returned.
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    std::atomic<bool> released{false};  // the owner has let the data go
    std::atomic<int> lateCalls{0};      // calls begun after that
    // Holds -1 until the callback has switched itself off, and from then on the setter's return
    // value from inside the callback.
    std::atomic<int32_t> insideStatus{-1};
};

// Declared ahead because body calls it, and because it takes the addresses of adapters that are
// defined after body.
int32_t setCallback(Probe& p, bool on);

void body(void* user) {
    auto* p = static_cast<Probe*>(user);
    // Checked before anything else, so a call that begins after released is set counts as late
    // even if it then blocks.
    if (p->released) ++p->lateCalls;
    p->inside = true;
    ++p->calls;
    if (p->removeFromInside) {
        // Only the first call tries the switch-off. A later call keeps the first status in place,
        // and the test then sees calls above 1.
        if (p->insideStatus == -1) p->insideStatus = setCallback(*p, false);
    } else {
        std::this_thread::sleep_for(50ms);  // long enough for the test thread to switch it off meanwhile
    }
    p->inside = false;
}

// Each adapter fits one setter's signature, ignores the frame arguments and passes only the user
// pointer on.
void onFrame(unsigned char*, void* user) { body(user); }
void onArrive(void* user) { body(user); }
void onTrigger(uint32_t*, void* user) { body(user); }
void onMask(void*, void* user) { body(user); }
// Standard layout puts the first member, word, at the probe's own address. The cast in onResult
// depends on that.
static_assert(std::is_standard_layout_v<Probe>);
// Result callbacks receive only the &p.word pointer that setCallback passed in, so the probe is
// recovered by casting that pointer back.
void onResult(uint32_t* word) { body(reinterpret_cast<Probe*>(word)); }

// Switching on passes the probe as user data. Switching off passes null for both the callback and
// its data, which is the case the tests check.
int32_t setCallback(Probe& p, bool on) {
    void* user = on ? &p : nullptr;
    switch (p.kind) {
        case Kind::Frame:
            return QN_Usb2SetFrameCallBack(p.h, on ? &onFrame : nullptr, user);
        case Kind::FrameArrive:
            return QN_Usb2SetFrameArriveCallBack(p.h, on ? &onArrive : nullptr, user);
        case Kind::TriggerWithPreview:
            return QN_Usb2SetOutTriggerCallBackWithPreview(p.h, on ? &onTrigger : nullptr, user);
        case Kind::Mask:
            return QN_Usb2SetMaskCallBack(p.h, on ? &onMask : nullptr, user);
        case Kind::WhiteBalance:
            // White balance and exposure take the on flag in this same call, so switching them off
            // goes through the setter that switches them on.
            return QN_Usb2AWB(p.h, on, 180, 180, 180, on ? &onResult : nullptr, on ? &p.word : nullptr);
        case Kind::Exposure:
            return QN_Usb2AutoExposure(p.h, on, 150, on ? &onResult : nullptr, on ? &p.word : nullptr);
        case Kind::Motion:
            return QN_Usb2SetADMCallBackFunction(p.h, on ? &onResult : nullptr, on ? &p.word : nullptr);
    }
    return -1;
}

// Reads the frame counter. A failed query yields 0, so a caller that is waiting simply keeps
// polling.
uint64_t sequence(CameraHandle h) {
    QN_FrameInfo info{};
    info.StructSize = sizeof info;
    return QN_Usb2GetFrameInfo(h, &info) == QN_STATUS_OK ? info.Sequence : 0;
}

// Polls every millisecond for up to 20 seconds and reports whether the predicate became true in
// time.
template <class Pred>
bool waitFor(Pred pred) {
    for (auto end = Clock::now() + 20s; Clock::now() < end; std::this_thread::sleep_for(1ms))
        if (pred()) return true;
    return false;
}

struct CallbackRelease : ::testing::TestWithParam<Kind> {
    tarn::sim::Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    CameraHandle h = nullptr;
    Probe probe;

    // The variable must point at the simulator's directory before QN_Usb2Init runs, because that
    // is where the camera is looked up.
    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        const CapInfo cap = tarn::test::capWindow(64, 48);
        uint32_t ordinal = 0;
        ASSERT_EQ(QN_Usb2Init("release", &ordinal, &cap, &h), QN_STATUS_OK);
        probe.h = h;
        probe.kind = GetParam();
        if (probe.kind == Kind::Mask) {
            ASSERT_EQ(QN_Usb2SetMask(h, 1), QN_STATUS_OK);
        }
        if (probe.kind == Kind::Motion) {
            // Every frame compared and reported (as still).
            ASSERT_EQ(QN_Usb2SetAutoMotionDetect(h, 0, 0, 64, 48, 255, 255, 1), QN_STATUS_OK);
            ASSERT_EQ(QN_Usb2DoAutoMotionDetect(h, 1), QN_STATUS_OK);
        }
    }
    // Stop's status is not checked, because teardown also runs when the preview never started.
    void TearDown() override {
        if (h) {
            QN_Usb2Stop(h);
            EXPECT_EQ(QN_Usb2Uninit(&h), QN_STATUS_OK);
        }
        ::unsetenv("QN_CAMERA_DIR");
    }
    // A preview start ends one-shot white balance and exposure: they begin after.
    void start() { ASSERT_EQ(QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0), QN_STATUS_OK); }
    // After the callback is off, further frames come and none reaches it.
    void expectNoLaterCall() {
        // Set before the sequence is sampled, so any callback that starts from here on counts as
        // late.
        probe.released = true;
        const uint64_t from = sequence(h);
        // If from is 10, this waits for sequence 13: at least three frames after the switch-off,
        // each one a chance for a stray call.
        ASSERT_TRUE(waitFor([&] { return sequence(h) >= from + 3; })) << "the preview went on";
        EXPECT_EQ(probe.lateCalls, 0);
    }
};

// The callback sleeps 50 ms on each call, so once inside is seen, the switch-off overlaps a
// running call and the setter has to wait for it to end.
TEST_P(CallbackRelease, OffFromAnotherThreadWaitsForTheCallUnderWay) {
    start();
    ASSERT_EQ(setCallback(probe, true), QN_STATUS_OK);
    ASSERT_TRUE(waitFor([&] { return probe.inside.load(); }));
    ASSERT_EQ(setCallback(probe, false), QN_STATUS_OK);
    EXPECT_FALSE(probe.inside) << "the setter returned while the callback still ran";
    expectNoLaterCall();
}

// The first call switches itself off and records the status. Waiting for inside to clear as well
// makes sure that call has finished before the counts are read.
TEST_P(CallbackRelease, OffFromInsideReturnsAtOnce) {
    probe.removeFromInside = true;
    start();
    ASSERT_EQ(setCallback(probe, true), QN_STATUS_OK);
    ASSERT_TRUE(waitFor([&] { return probe.insideStatus != -1 && !probe.inside; }));
    EXPECT_EQ(probe.insideStatus, QN_STATUS_OK);
    EXPECT_EQ(probe.calls, 1);
    expectNoLaterCall();
}

// Indexed by the enum's value, so Kind::Mask, value 3, gives "Mask".
std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
    static const char* const names[] = {"Frame",    "FrameArrive", "TriggerWithPreview", "Mask", "WhiteBalance",
                                        "Exposure", "Motion"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, CallbackRelease,
                         ::testing::Values(Kind::Frame, Kind::FrameArrive, Kind::TriggerWithPreview, Kind::Mask,
                                           Kind::WhiteBalance, Kind::Exposure, Kind::Motion),
                         kindName);

}  // namespace
