#pragma once
// Polls the camera's trigger input every 100 ms while no preview runs and
// reports its level (0 or 1) to a callback on the timer's thread.
#include <cstdint>
#include <mutex>

#include "engine/periodic_timer.h"
#include "qn_usb2.h"

namespace tarn::device {
class DeviceLink;
}

namespace tarn::engine {

class TriggerPoller {
public:
    static constexpr std::chrono::milliseconds kPeriod{100};

    // link may be null: every poll then reads level 0.
    TriggerPoller(device::DeviceLink* link, TriggerCallback callback, void* user);
    ~TriggerPoller();  // stops the timer; no callback runs afterwards
    // No callback starts after this; from the poller's own thread it does
    // not wait for the running one.
    void stop() { timer_.stop(); }
    TriggerPoller(const TriggerPoller&) = delete;
    TriggerPoller& operator=(const TriggerPoller&) = delete;

    // One poll: the level, 0 when the command fails.
    static uint32_t readLevel(device::DeviceLink* link);
    // True on the poller's own thread (inside its callback).
    bool onPollerThread() const { return timer_.onTimerThread(); }

private:
    void poll();
    device::DeviceLink* link_;
    TriggerCallback callback_;
    void* user_;
    PeriodicTimer timer_;
};

}  // namespace tarn::engine
