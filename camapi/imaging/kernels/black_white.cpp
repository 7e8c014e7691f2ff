// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/kernels/black_white.h"

#include "imaging/kernels/rgb_layout.h"

#include <cstddef>
#include "imaging/kernels/target_clones.h"

namespace tarn::imaging {
namespace {

TARN_CLONES("avx2", "default")
void greyRow(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned sum = p[3 * i] + 6u * p[3 * i + 1] + 3u * p[3 * i + 2];
        // sum <= 2550: (sum * 6554) >> 16 equals sum / 10 on that range.
        const auto g = static_cast<std::uint8_t>((sum * 6554u) >> 16);
        p[3 * i] = g;
        p[3 * i + 1] = g;
        p[3 * i + 2] = g;
    }
}

}  // namespace

void applyBlackWhite(std::uint8_t* rgb, int width, int height) {
    if (rgb == nullptr || width <= 0 || height <= 0) return;
    const std::size_t rowBytes = rgbRowBytes(width);
    for (int y = 0; y < height; ++y) greyRow(rgb + rowBytes * std::size_t(y), std::size_t(width));
}

int convertRgbToBw(std::uint8_t* rgb, int width, int height, int enable) {
    if (rgb == nullptr || enable == 0) return 2;
    if (width <= 0 || height <= 0) return 0;
    greyRow(rgb, std::size_t(width) * std::size_t(height));
    return 0;
}

}  // namespace tarn::imaging
