// The trigger poller against the in-process camera simulator.
#include "engine/trigger_poller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device_link.h"
#include "device/sim_transport.h"
#include "simulator.h"
#include "support/sim_options.h"

namespace tarn::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Tests the trigger poller against a simulator with one camera in slot 0. readLevel is called
// directly, and a running poller is watched through Recorder, whose static callback the poller
// calls from its own thread. Each callback stores the level and its arrival time under the mutex,
// then wakes waitFor; the tests read copies taken by snapshot. The checks cover a level reported
// every period on a schedule counted from the poller's start, zero for a closed, absent or silent
// camera, and no callbacks once the poller is destroyed.
struct Report {
    uint32_t level;
    Clock::time_point at;
};

// What the callback saw, shared with the poller's thread.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Report> reports;

    // The user pointer must be the Recorder passed to the poller. The lock is released before
    // notify_all, so a woken waiter does not block at once on a mutex still held.
    static void callback(uint32_t* level, void* user) {
        auto* self = static_cast<Recorder*>(user);
        {
            const std::lock_guard g(self->mutex);
            self->reports.push_back({*level, Clock::now()});
        }
        self->cv.notify_all();
    }
    // The predicate covers reports that arrived before the wait and spurious wake-ups. The result
    // is false only if the count is not reached within the timeout.
    bool waitFor(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock l(mutex);
        return cv.wait_for(l, timeout, [&] { return reports.size() >= count; });
    }
    // Returns a copy taken under the lock, so the test can read it while the poller's thread keeps
    // appending.
    std::vector<Report> snapshot() {
        const std::lock_guard g(mutex);
        return reports;
    }
};

class TriggerPollerTest : public ::testing::Test {
protected:
    TriggerPollerTest() : sim(test::simSlots({{.slot = 0}})) {}
    // EXPECT_EQ is used because ASSERT cannot be used in a function that returns a value. A failed
    // open still returns the link.
    std::unique_ptr<device::DeviceLink> openLink() {
        auto link = std::make_unique<device::DeviceLink>(std::make_unique<device::SimTransport>(sim.dir()));
        uint32_t ordinal = 0;
        EXPECT_EQ(link->open(ordinal), device::kLinkOk);
        return link;
    }
    sim::Simulator sim;
};

TEST_F(TriggerPollerTest, ReadLevelIsBitZeroOfTheAnswerAndZeroWithoutAnAnswer) {
    auto link = openLink();
    sim.setTriggerLevel(0, true);
    EXPECT_EQ(TriggerPoller::readLevel(link.get()), 1u);
    sim.setTriggerLevel(0, false);
    EXPECT_EQ(TriggerPoller::readLevel(link.get()), 0u);

    // The level is set high first, so the zeros that follow can only come from the missing or
    // unopened link.
    sim.setTriggerLevel(0, true);
    EXPECT_EQ(TriggerPoller::readLevel(nullptr), 0u);
    device::DeviceLink closed(std::make_unique<device::SimTransport>(sim.dir()));
    EXPECT_EQ(TriggerPoller::readLevel(&closed), 0u);
}

TEST_F(TriggerPollerTest, ReportsTheLevelEveryPeriodWithTheUserValue) {
    auto link = openLink();
    sim.setTriggerLevel(0, true);
    Recorder rec;
    const auto started = Clock::now();
    TriggerPoller poller(link.get(), Recorder::callback, &rec);
    // Six reports at about one per 100 ms arrive well within 5 s.
    ASSERT_TRUE(rec.waitFor(6, 5s));
    auto reports = rec.snapshot();
    for (const Report& r : reports) EXPECT_EQ(r.level, 1u);
    EXPECT_GE(reports[0].at - started, 90ms) << "the first poll comes one period after the start";
    // Polls keep to a schedule from the start: one held up is followed by the
    // next sooner, but none comes before its time.
    EXPECT_GE(reports[5].at - started, 590ms) << "the sixth poll comes six periods after the start";
    // Five intervals of 100 ms take 500 ms, so 1500 ms allows slack for a loaded machine while
    // still catching a poller that falls behind.
    EXPECT_LE(reports[5].at - reports[0].at, 1500ms);

    sim.setTriggerLevel(0, false);
    const size_t seen = reports.size();
    // Three more reports ensure that at least one poll began after the level dropped, even if one
    // was already under way.
    ASSERT_TRUE(rec.waitFor(seen + 3, 5s));
    EXPECT_EQ(rec.snapshot().back().level, 0u);
}

TEST_F(TriggerPollerTest, ReportsZeroWhenTheLinkIsClosedOrAbsent) {
    sim.setTriggerLevel(0, true);
    device::DeviceLink closed(std::make_unique<device::SimTransport>(sim.dir()));
    // The cast gives both entries the same pointer type, so the braced list can be deduced.
    for (device::DeviceLink* link : {&closed, static_cast<device::DeviceLink*>(nullptr)}) {
        Recorder rec;
        // The poller is destroyed at the end of each iteration, before the next link is tried.
        TriggerPoller poller(link, Recorder::callback, &rec);
        ASSERT_TRUE(rec.waitFor(2, 5s));
        for (const Report& r : rec.snapshot()) EXPECT_EQ(r.level, 0u);
    }
}

TEST_F(TriggerPollerTest, ReportsZeroWhenTheCameraIsSilent) {
    auto link = openLink();
    sim.setTriggerLevel(0, true);
    sim.setFault(0, sim::Fault::NoAnswer);
    Recorder rec;
    TriggerPoller poller(link.get(), Recorder::callback, &rec);
    // A silent camera costs one read time-out per poll, so a report can take much longer than one
    // period.
    ASSERT_TRUE(rec.waitFor(1, 10s)) << "a silent camera costs one read time-out per poll";
    EXPECT_EQ(rec.snapshot().front().level, 0u);
}

TEST_F(TriggerPollerTest, NoCallbackAfterDestruction) {
    auto link = openLink();
    Recorder rec;
    auto poller = std::make_unique<TriggerPoller>(link.get(), Recorder::callback, &rec);
    ASSERT_TRUE(rec.waitFor(2, 5s));
    poller.reset();
    const size_t count = rec.snapshot().size();
    // 350 ms spans more than three periods, so a poller still running would have added reports.
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(rec.snapshot().size(), count);
    // The link stays usable by others once the poller is gone.
    EXPECT_EQ(TriggerPoller::readLevel(link.get()), 0u);
    sim.setTriggerLevel(0, true);
    EXPECT_EQ(TriggerPoller::readLevel(link.get()), 1u);
}

}  // namespace
}  // namespace tarn::engine
