#pragma once
#include <cstdint>

namespace tarn::imaging {

// The two corners of a mouse selection in picture coordinates (x from the
// left, y from the top): press and release.
struct PictureRegion {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};

}  // namespace tarn::imaging
