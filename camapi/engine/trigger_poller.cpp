#include "engine/trigger_poller.h"

#include "device/device_link.h"

namespace tarn::engine {

TriggerPoller::TriggerPoller(device::DeviceLink* link, TriggerCallback callback, void* user)
    : link_(link), callback_(callback), user_(user) {
    timer_.start(kPeriod, [this] { poll(); });
}

TriggerPoller::~TriggerPoller() { timer_.stop(); }

uint32_t TriggerPoller::readLevel(device::DeviceLink* link) {
    if (link == nullptr) return 0;
    uint32_t answer = 0;
    if (link->bitOperation(0, answer) != 0) return 0;
    return answer & 1u;
}

void TriggerPoller::poll() {
    // The word lives on this thread's stack: the callback only borrows it.
    uint32_t level = readLevel(link_);
    if (callback_ != nullptr) callback_(&level, user_);
}

}  // namespace tarn::engine
