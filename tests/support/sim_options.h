#pragma once
// Simulator options for tests: the given slots, unthrottled unless asked.
#include <utility>
#include <vector>

#include "simulator.h"

namespace tarn::test {

inline sim::SimOptions simSlots(std::vector<sim::SlotConfig> slots, bool unthrottled = true) {
    sim::SimOptions o;
    o.slots = std::move(slots);
    o.unthrottled = unthrottled;
    return o;
}

}  // namespace tarn::test
