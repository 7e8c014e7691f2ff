#pragma once
#include <cstdint>

namespace tarn::media {

// What one frame was, as the camera library tells it: its number on the
// bus, its times and the settings it was taken with.
struct FrameStamp {
    uint64_t sequence = 0;
    int64_t monotonicNs = 0;  // CLOCK_MONOTONIC
    int64_t realtimeNs = 0;   // CLOCK_REALTIME, the same moment
    uint32_t exposure = 0;
    uint8_t gain[3] = {};
    uint32_t xOffset = 0, yOffset = 0;
    uint32_t width = 0, height = 0;  // of the delivered picture
    uint32_t decimation = 1;
    bool triggered = false;
};

}  // namespace tarn::media
