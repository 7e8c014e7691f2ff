#pragma once
#include <array>
#include <cstdint>

namespace tarn::imaging {

// What one controller step produced. A step can report twice (a white balance
// that reaches its balance and finishes its level stage on the same frame).
// Reports are listed whether or not a callback is registered.
struct ControllerStep {
    std::array<uint32_t, 2> values{};
    uint8_t reports = 0;
    bool finished = false;  // the controller stopped itself on this step

    bool reported() const { return reports > 0; }
    uint32_t value() const { return reports > 0 ? values[reports - 1] : 0; }
    void add(uint32_t v) {
        if (reports < values.size()) values[reports++] = v;
    }
};

}  // namespace tarn::imaging
