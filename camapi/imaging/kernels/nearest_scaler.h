#pragma once
// Nearest-neighbour scaling of bottom-up 24-bit pictures (rows of exactly
// width x 3 bytes): pixels are dropped or repeated, never averaged. Picture
// row y (from the top) of the destination shows source row y * sh / dh,
// column x source column x * sw / dw.
#include <cstdint>

namespace tarn::imaging {

void scaleNearest(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, uint8_t* dst, int32_t dstWidth,
                  int32_t dstHeight);

}  // namespace tarn::imaging
