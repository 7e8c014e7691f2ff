#pragma once
#include <array>
#include <cstdint>

#include "qn_usb2.h"

namespace tarn::app {

// The capture-size table and the sub-sampling choices of the live-video
// window, and what each does to the capture settings.
class CaptureGeometry {
public:
    struct Size {
        uint32_t width;
        uint32_t height;
        const char* text;
    };
    struct SubSample {
        int command;
        const char* text;
        int scaleMode;
        // Bits 4-3 of Control.
        uint8_t bits;
    };

    static const std::array<Size, 9>& sizes();
    static const std::array<SubSample, 4>& subSamples();

    // Index of the entry equal to width x height, or -1.
    static int indexOf(uint32_t width, uint32_t height);
    // Takes the entry's size and keeps the old window centre on the sensor,
    // pushed inside the sensor at its edges. index must be 0..8.
    static void applyCaptureSize(CapInfo& cap, int index);
    // Sets the decimation bits for scaleMode (1, 2, 4 or 8); others stay.
    static void applyScaleMode(CapInfo& cap, int scaleMode);
    static bool validScaleMode(int scaleMode);
    // extent >> log2(scaleMode).
    static int32_t scaled(uint32_t extent, int scaleMode);
    // The frames the library delivers for cap: its window after sub-sampling.
    struct Extent {
        uint32_t width, height;
    };
    static Extent delivered(const CapInfo& cap);
};

}  // namespace tarn::app
