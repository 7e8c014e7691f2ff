#pragma once
// Capture settings for tests: a sensor window with everyday exposure and gains.
#include <cstdint>

#include "qn_usb2.h"

namespace tarn::test {

inline CapInfo capWindow(uint32_t width, uint32_t height, uint8_t control = 0, uint32_t x = 28, uint32_t y = 16,
                         uint32_t exposure = 10) {
    CapInfo c{};
    c.Width = width;
    c.Height = height;
    c.HorizontalOffset = x;
    c.VerticalOffset = y;
    c.Exposure = exposure;
    c.Gain[0] = c.Gain[1] = c.Gain[2] = 16;
    c.Control = control;
    return c;
}

}  // namespace tarn::test
