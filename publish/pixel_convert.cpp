/*
 * Converts packed BGR pictures to planar I420 and packed YUY2 with BT.601 limited-range integer
 * arithmetic. Both converters share the same luma and chroma helpers. Luma is computed for each
 * pixel. Chroma is computed once per 2x2 block for I420 and once per horizontal pair for YUY2,
 * from channel sums, so the mean and the rounding happen in a single division.
 */
#include "pixel_convert.h"

namespace tarn::publish {

namespace {

// Fixed point with 8 fractional bits, rounded.
inline uint8_t lumaOf(int b, int g, int r) { return uint8_t((66 * r + 129 * g + 25 * b + 128 + (16 << 8)) >> 8); }
// From the sum of n pixels' weighted channels (n = 2 or 4): the chroma of
// their mean, rounded; the offset keeps the numerator positive.
inline uint8_t chroma(int weighted, int n) { return uint8_t((weighted + n * ((128 << 8) + 128)) / (n << 8)); }
// For four white pixels each channel sum is 1020 and the weights cancel to 0, so chroma(0, 4) = 4
// * 32896 / 1024 = 128, the neutral value. lumaOf(255, 255, 255) gives 60324 >> 8 = 235 and black
// gives 16, the two ends of the limited range.
inline uint8_t blueDiff(int b, int g, int r, int n) { return chroma(-38 * r - 74 * g + 112 * b, n); }
// Same form as blueDiff with the red-difference weights. Both sets of three weights sum to zero,
// so any grey mean maps to 128.
inline uint8_t redDiff(int b, int g, int r, int n) { return chroma(112 * r - 94 * g - 18 * b, n); }

}  // namespace

void bgrToI420(const uint8_t* bgr, uint32_t width, uint32_t height, uint8_t* dst) {
    const std::size_t w = width, h = height, cw = w / 2;
    uint8_t* yPlane = dst;
    // U starts after the full-resolution Y plane and V after the quarter-size U plane. For 64x48,
    // U is at 3072 and V at 3840, 4608 bytes in all.
    uint8_t* uPlane = dst + w * h;
    uint8_t* vPlane = uPlane + cw * (h / 2);
    // Two source rows per pass: each 2x2 block writes four luma samples and one U and one V.
    for (std::size_t y = 0; y < h; y += 2) {
        const uint8_t* row0 = bgr + y * w * 3;
        const uint8_t* row1 = row0 + w * 3;
        uint8_t* y0 = yPlane + y * w;
        uint8_t* y1 = y0 + w;
        uint8_t* u = uPlane + (y / 2) * cw;
        uint8_t* v = vPlane + (y / 2) * cw;
        for (std::size_t x = 0; x < w; x += 2) {
            const uint8_t* a = row0 + x * 3;
            const uint8_t* c = row1 + x * 3;
            y0[x] = lumaOf(a[0], a[1], a[2]);
            y0[x + 1] = lumaOf(a[3], a[4], a[5]);
            y1[x] = lumaOf(c[0], c[1], c[2]);
            y1[x + 1] = lumaOf(c[3], c[4], c[5]);
            // Channel sums over the block go to the chroma helpers with n = 4, giving the chroma
            // of the block's mean in one rounding.
            const int b = a[0] + a[3] + c[0] + c[3], g = a[1] + a[4] + c[1] + c[4], r = a[2] + a[5] + c[2] + c[5];
            u[x / 2] = blueDiff(b, g, r, 4);
            v[x / 2] = redDiff(b, g, r, 4);
        }
    }
}

void bgrToYuy2(const uint8_t* bgr, uint32_t width, uint32_t height, uint8_t* dst, std::size_t dstStride) {
    const std::size_t w = width;
    for (std::size_t y = 0; y < height; ++y) {
        const uint8_t* src = bgr + y * w * 3;
        // Rows are placed by dstStride rather than by 2*width, so destination rows may be longer
        // than the bytes written.
        uint8_t* out = dst + y * dstStride;
        for (std::size_t x = 0; x < w; x += 2) {
            const uint8_t* p = src + x * 3;
            const int b = p[0] + p[3], g = p[1] + p[4], r = p[2] + p[5];
            // Index 2*x because each pixel takes two bytes. The pair shares one U and one V,
            // computed from the pair's sums with n = 2.
            out[2 * x] = lumaOf(p[0], p[1], p[2]);
            out[2 * x + 1] = blueDiff(b, g, r, 2);
            out[2 * x + 2] = lumaOf(p[3], p[4], p[5]);
            out[2 * x + 3] = redDiff(b, g, r, 2);
        }
    }
}

}  // namespace tarn::publish
