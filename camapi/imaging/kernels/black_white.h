#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/kernels/cpu_level.h"

namespace tarn::imaging {

// gray = (B + 6G + 3R) / 10 written into all three bytes of each pixel, rows
// of rgbRowBytes(width).
void applyBlackWhite(std::uint8_t* rgb, int width, int height);

// Standalone form: 2 when rgb is null or enable is 0, else converts height
// packed rows of width pixels in place and returns 0.
int convertRgbToBw(std::uint8_t* rgb, int width, int height, int enable);

// The same on a run of packed pixels with the kernel of one instruction-set
// level (one the processor runs; higher ones fall back to the best it has),
// so every kernel can be held against the formula.
void greyPixels(std::uint8_t* rgb, std::size_t pixels, CpuLevel level);

}  // namespace tarn::imaging
