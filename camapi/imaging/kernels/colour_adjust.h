#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/kernels/cpu_level.h"
#include "imaging/kernels/gamma.h"

namespace tarn::imaging {

// v' = floor((v + floor(1.27*brightness) - 127) * f) + 127, clamped, with
// f = contrast/100 up to 99 and (contrast/100)^3 from 100 on.
ByteTable brightnessContrastTable(std::int32_t brightness, std::int32_t contrast);
void applyBrightnessContrast(std::uint8_t* rgb, int width, int height, std::int32_t brightness, std::int32_t contrast);

// HSL round trip in double precision; hue and saturation scale H and S by
// (value*128/100)/128. Not an exact identity at 100/100 (truncation).
void applyHueSaturation(std::uint8_t* rgb, int width, int height, std::int32_t hue, std::int32_t saturation);

// The same on a run of packed pixels with the kernel of one instruction-set
// level (higher than the processor runs falls back to the best it has).
void hueSaturationPixels(std::uint8_t* rgb, std::size_t pixels, std::int32_t hue, std::int32_t saturation,
                         CpuLevel level);

}  // namespace tarn::imaging
