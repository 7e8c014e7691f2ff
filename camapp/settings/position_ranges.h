#pragma once
#include <array>
#include <cstdint>

namespace tarn::app {

// What the position page shows for a capture size: the offset ranges that
// keep the window on the sensor, and the read-only size display.
struct PositionRanges {
    static constexpr uint32_t kSensorWidth = 2048;
    static constexpr uint32_t kSensorHeight = 1536;
    struct Size {
        int width;
        int height;
    };
    // The sizes the read-only display knows, in slider order.
    static const std::array<Size, 5>& sizes();

    int xMax = 0;
    int yMax = 0;
    // Row of the size display (0 when the size is not in the table).
    int sizeIndex = 0;
    // Positions of the disabled width and height sliders (range 2..16).
    int widthStep = 2;
    int heightStep = 2;

    static constexpr int kStepMin = 2;
    static constexpr int kStepMax = 16;

    static PositionRanges of(uint32_t width, uint32_t height);
};

}  // namespace tarn::app
