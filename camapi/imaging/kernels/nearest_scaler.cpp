/*
 * Scales a bottom-up 24-bit picture by nearest neighbour, one destination row at a time: each row
 * takes a single source row, copied whole when the widths match, otherwise pixel by pixel through
 * a fixed-point column index corrected to the exact integer ratio.
 */
#include "imaging/kernels/nearest_scaler.h"

#include <cstddef>
#include <cstring>

namespace tarn::imaging {

void scaleNearest(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh) {
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const std::size_t srcRow = std::size_t(sw) * 3, dstRow = std::size_t(dw) * 3;
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t sy = int32_t(int64_t(y) * sh / dh);
        // sy counts from the picture's top, and bottom-up storage puts it at buffer row sh - 1 -
        // sy: with sh 4, dh 2 and y 1, sy is 2, read from buffer row 1.
        const uint8_t* s = src + std::size_t(sh - 1 - sy) * srcRow;
        uint8_t* d = dst + std::size_t(dh - 1 - y) * dstRow;
        if (dw == sw) {
            std::memcpy(d, s, dstRow);
            continue;
        }
        // Fixed-point column step: exact for every width the sensor gives.
        const uint64_t step = (uint64_t(sw) << 32) / uint64_t(dw);
        uint64_t acc = 0;
        for (int32_t x = 0; x < dw; ++x, acc += step) {
            int32_t sx = int32_t(acc >> 32);
            // Correct the fixed-point rounding so sx == x * sw / dw exactly.
            while (int64_t(sx + 1) * dw <= int64_t(x) * sw) ++sx;
            while (int64_t(sx) * dw > int64_t(x) * sw) --sx;
            const uint8_t* p = s + std::size_t(sx) * 3;
            d[3 * x] = p[0];
            d[3 * x + 1] = p[1];
            d[3 * x + 2] = p[2];
        }
    }
}

}  // namespace tarn::imaging
