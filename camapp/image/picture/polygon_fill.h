#pragma once
#include <cstdint>
#include <span>

#include "image/picture/picture.h"

namespace tarn::app {

// Sets mask[y * width + x] to 255 for every pixel whose centre lies inside the
// polygon by the even-odd rule, 0 elsewhere, and returns the bounding box of
// the set pixels (empty when none). mask holds width * height bytes.
PixelRect fillPolygonEvenOdd(std::span<const PixelPoint> points, int width, int height, std::uint8_t* mask);

}  // namespace tarn::app
