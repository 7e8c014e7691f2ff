/*
 * Fixes a raw frame in place and transposes a frame into a second buffer, both on frames of height
 * rows of width bytes. repairReadout applies its three repairs in a fixed order, so each later
 * step reads bytes the earlier ones already set. transposeFrame walks the frame in 64 by 64
 * blocks. With SSE2 each block is cut into 16 by 16 tiles done in registers by transpose16, and
 * the ragged right and bottom edges fall back to transposeScalar.
 */
#include "frame_fixups.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarn::device {

void repairReadout(uint8_t* data, uint32_t width, uint32_t height, uint32_t exposure) {
    const std::size_t w = width;
    // Needs three rows so that row 2 exists. It runs before the column fix, so row 0 then gets its
    // last byte fixed too.
    if (height >= 3) std::memcpy(data, data + 2 * w, w);
    // data[r * w - 1] is the last byte of row r - 1, so r from 1 to height - 1 covers every row
    // but the last.
    if (width >= 3)
        for (std::size_t r = 1; r < height; ++r) data[r * w - 1] = data[r * w - 3];

    // Example: exposure 3 gives row 66. In a frame of 100 rows, rows 64 and 68 both exist and row
    // 66 becomes their average.
    const uint64_t line = exposureLineRow(exposure);
    if (line >= height) return;
    const std::size_t row = static_cast<std::size_t>(line);
    uint8_t* dst = data + row * w;
    const bool haveAbove = row >= 2;
    const bool haveBelow = row + 2 < height;
    if (haveAbove && haveBelow) {
        const uint8_t* a = dst - 2 * w;
        const uint8_t* b = dst + 2 * w;
        // Summed as unsigned so that 200 + 100 does not wrap; the shift floors the mean to 150.
        for (std::size_t c = 0; c < w; ++c) dst[c] = static_cast<uint8_t>((unsigned(a[c]) + b[c]) >> 1);
    } else if (haveAbove) {
        std::memcpy(dst, dst - 2 * w, w);
    } else if (haveBelow) {
        std::memcpy(dst, dst + 2 * w, w);
    }
}

namespace {

#if defined(__SSE2__)
// Transposes one 16 x 16 byte tile with four rounds of unpacking.
inline void transpose16(const uint8_t* src, std::size_t srcStride, uint8_t* dst, std::size_t dstStride) {
    __m128i r[16];
    for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * srcStride));
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
        t[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        t[i + 8] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
        r[i + 4] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
        r[i + 8] = _mm_unpacklo_epi16(t[8 + 2 * i], t[8 + 2 * i + 1]);
        r[i + 12] = _mm_unpackhi_epi16(t[8 + 2 * i], t[8 + 2 * i + 1]);
    }
    for (int g = 0; g < 4; ++g) {
        t[4 * g + 0] = _mm_unpacklo_epi32(r[4 * g + 0], r[4 * g + 1]);
        t[4 * g + 1] = _mm_unpackhi_epi32(r[4 * g + 0], r[4 * g + 1]);
        t[4 * g + 2] = _mm_unpacklo_epi32(r[4 * g + 2], r[4 * g + 3]);
        t[4 * g + 3] = _mm_unpackhi_epi32(r[4 * g + 2], r[4 * g + 3]);
    }
    // t[4g + k]: columns 4g.. of rows 0-7 (k < 2) or 8-15; join the halves.
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < 2; ++k) {
            const __m128i lo = t[4 * g + k];
            const __m128i hi = t[4 * g + 2 + k];
            r[4 * g + 2 * k] = _mm_unpacklo_epi64(lo, hi);
            r[4 * g + 2 * k + 1] = _mm_unpackhi_epi64(lo, hi);
        }
    }
    // r[j] now holds source column j, rows 0-15.
    for (int j = 0; j < 16; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j * dstStride), r[j]);
}
#endif

void transposeScalar(const uint8_t* src, std::size_t w, std::size_t h, std::size_t r0, std::size_t r1, std::size_t c0,
                     std::size_t c1, uint8_t* dst) {
    for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) dst[c * h + r] = src[r * w + c];
}

}  // namespace

void transposeFrame(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst) {
    const std::size_t w = width, h = height;
    constexpr std::size_t kBlock = 64;  // 64 x 64 tiles stay in L1 for both sides
    for (std::size_t r0 = 0; r0 < h; r0 += kBlock) {
        const std::size_t r1 = std::min(h, r0 + kBlock);
        for (std::size_t c0 = 0; c0 < w; c0 += kBlock) {
            const std::size_t c1 = std::min(w, c0 + kBlock);
#if defined(__SSE2__)
            std::size_t r = r0;
            // Example: a block of rows 64 to 70 fits no 16-row tile, so this loop is skipped and
            // the scalar call after it does all six rows.
            for (; r + 16 <= r1; r += 16) {
                std::size_t c = c0;
                for (; c + 16 <= c1; c += 16) transpose16(src + r * w + c, w, dst + c * h + r, h);
                // Columns past the last whole tile, e.g. 96 to 99 of a block from 64 to 100, for
                // these 16 rows.
                transposeScalar(src, w, h, r, r + 16, c, c1, dst);
            }
            transposeScalar(src, w, h, r, r1, c0, c1, dst);
#else
            transposeScalar(src, w, h, r0, r1, c0, c1, dst);
#endif
        }
    }
}

}  // namespace tarn::device
