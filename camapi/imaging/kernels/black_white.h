#pragma once

#include <cstdint>

namespace tarn::imaging {

// gray = (B + 6G + 3R) / 10 written into all three bytes of each pixel, rows
// of rgbRowBytes(width).
void applyBlackWhite(std::uint8_t* rgb, int width, int height);

// Standalone form: 2 when rgb is null or enable is 0, else converts height
// packed rows of width pixels in place and returns 0.
int convertRgbToBw(std::uint8_t* rgb, int width, int height, int enable);

}  // namespace tarn::imaging
