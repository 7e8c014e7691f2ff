#pragma once

#include <cstddef>

namespace tarn::imaging {

// Bytes per RGB-buffer row. The bitmap stride ((24*w+31)/32)*4 equals 3*w
// exactly when w is a multiple of 4; for other widths the buffers hold only
// w*h*3 bytes, so rows stay packed and no step ever reaches past the end.
constexpr std::size_t rgbRowBytes(int width) { return width > 0 ? 3 * static_cast<std::size_t>(width) : 0; }

constexpr std::size_t rgbBufferBytes(int width, int height) {
    return height > 0 ? rgbRowBytes(width) * static_cast<std::size_t>(height) : 0;
}

}  // namespace tarn::imaging
