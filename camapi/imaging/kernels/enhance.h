#pragma once

#include <cstdint>

namespace tarn::imaging {

// Saturation boost in single-precision HSL: the quantised saturation byte
// gets level added modulo 256 (so it wraps). Level 0 leaves the picture as is.
void applyEnhance(std::uint8_t* rgb, int width, int height, std::uint8_t level);

}  // namespace tarn::imaging
