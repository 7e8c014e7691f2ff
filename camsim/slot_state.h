#pragma once
// State of one camera slot shared by the simulator's control side and the
// threads serving the slot's connections. Plain inputs are atomics; the claim,
// the connection list and the last command are guarded by `mutex`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/wire.h"
#include "fault.h"

namespace tarn::sim {

class Connection;

struct SlotState {
    int slot = 0;
    uint16_t vendor = device::kCameraVendorId;
    std::string serial;
    bool unthrottled = false;
    double bytesPerSecond = 40e6;
    int slowDelayMs = 3000;

    std::atomic<Fault> fault{Fault::None};
    std::atomic<bool> triggerLevel{false};
    std::atomic<uint64_t> triggerRises{0};    // counts rising edges, so a short pulse is not missed
    std::atomic<int32_t> statusOverride{-1};  // -1: none
    std::atomic<bool> dark{false};
    std::atomic<uint64_t> framesServed{0};
    std::atomic<uint64_t> framesRead{0};  // numbers the sensor readouts

    mutable std::mutex mutex;
    std::optional<device::CommandBlock> lastCommand;
    Connection* claimedBy = nullptr;
    std::vector<std::unique_ptr<Connection>> connections;
};

}  // namespace tarn::sim
