#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/kernels/cpu_level.h"

namespace tarn::imaging {

// Saturation boost in single-precision HSL: the quantised saturation byte
// gets level added modulo 256 (so it wraps). Level 0 leaves the picture as is.
void applyEnhance(std::uint8_t* rgb, int width, int height, std::uint8_t level);

// The same on a run of packed pixels with the kernel of one instruction-set
// level (higher than the processor runs falls back to the best it has).
void enhancePixels(std::uint8_t* rgb, std::size_t pixels, std::uint8_t level, CpuLevel cpu);

}  // namespace tarn::imaging
