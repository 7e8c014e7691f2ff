#include "imaging/kernels/black_white.h"

#include "imaging/kernels/rgb_layout.h"

// Clang ignores the GCC target sections below: its builds (the fuzz preset)
// run the plain kernels.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#include <immintrin.h>
#define TARN_X86 1
#endif

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

void greyScalar(u8* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned sum = p[3 * i] + 6u * p[3 * i + 1] + 3u * p[3 * i + 2];
        // sum <= 2550: (sum * 6554) >> 16 equals sum / 10 on that range.
        const auto g = static_cast<u8>((sum * 6554u) >> 16);
        p[3 * i] = g;
        p[3 * i + 1] = g;
        p[3 * i + 2] = g;
    }
}

#ifdef TARN_X86
// The vector kernels read 16-byte windows of four pixels each (12 bytes used)
// at 12-byte steps, spread them to B G R 0 groups, take B + 6G + 3R with two
// multiply-adds, divide with the same (sum * 6554) >> 16, and spread each
// grey byte three times. They return how many pixels they did; the rest is
// left to the scalar loop (the last window would read past the run).

#define TARN_SPREAD 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1
#define TARN_WEIGHTS 1, 6, 3, 0, 1, 6, 3, 0, 1, 6, 3, 0, 1, 6, 3, 0
#define TARN_OUT0 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5
#define TARN_OUT1 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10
#define TARN_OUT2 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15

// Whole sections get the target, so the lambdas inside do too.
#pragma GCC push_options
#pragma GCC target("ssse3")
std::size_t greySsse3(u8* p, std::size_t pixels) {
    const __m128i spread = _mm_setr_epi8(TARN_SPREAD), weights = _mm_setr_epi8(TARN_WEIGHTS);
    const __m128i ones = _mm_set1_epi16(1), tenth = _mm_set1_epi16(6554);
    const __m128i out0 = _mm_setr_epi8(TARN_OUT0), out1 = _mm_setr_epi8(TARN_OUT1), out2 = _mm_setr_epi8(TARN_OUT2);
    auto sums = [&](const u8* w) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
        return _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(v, spread), weights), ones);
    };
    std::size_t i = 0;
    for (; i + 18 <= pixels; i += 16) {
        u8* b = p + 3 * i;
        const __m128i lo = _mm_mulhi_epu16(_mm_packs_epi32(sums(b), sums(b + 12)), tenth);
        const __m128i hi = _mm_mulhi_epu16(_mm_packs_epi32(sums(b + 24), sums(b + 36)), tenth);
        const __m128i g = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_shuffle_epi8(g, out0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 16), _mm_shuffle_epi8(g, out1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 32), _mm_shuffle_epi8(g, out2));
    }
    return i;
}

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
std::size_t greyAvx2(u8* p, std::size_t pixels) {
    const __m256i spread = _mm256_setr_epi8(TARN_SPREAD, TARN_SPREAD);
    const __m256i weights = _mm256_setr_epi8(TARN_WEIGHTS, TARN_WEIGHTS);
    const __m256i ones = _mm256_set1_epi16(1), tenth = _mm256_set1_epi16(6554);
    const __m256i out0 = _mm256_setr_epi8(TARN_OUT0, TARN_OUT0), out1 = _mm256_setr_epi8(TARN_OUT1, TARN_OUT1),
                  out2 = _mm256_setr_epi8(TARN_OUT2, TARN_OUT2);
    // Window a in the low lane, window a + 4 in the high one: the packs then
    // give pixels 0-15 in the low lane and 16-31 in the high one.
    auto sums = [&](const u8* b, int a) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 12 * a));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 12 * (a + 4)));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        return _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, spread), weights), ones);
    };
    std::size_t i = 0;
    for (; i + 34 <= pixels; i += 32) {
        u8* b = p + 3 * i;
        const __m256i ab = _mm256_mulhi_epu16(_mm256_packs_epi32(sums(b, 0), sums(b, 1)), tenth);
        const __m256i cd = _mm256_mulhi_epu16(_mm256_packs_epi32(sums(b, 2), sums(b, 3)), tenth);
        const __m256i g = _mm256_packus_epi16(ab, cd);
        const __m256i o0 = _mm256_shuffle_epi8(g, out0), o1 = _mm256_shuffle_epi8(g, out1),
                      o2 = _mm256_shuffle_epi8(g, out2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), _mm256_permute2x128_si256(o0, o1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + 32), _mm256_permute2x128_si256(o2, o0, 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + 64), _mm256_permute2x128_si256(o1, o2, 0x31));
    }
    return i;
}
#pragma GCC pop_options
#endif

}  // namespace

void greyPixels(u8* rgb, std::size_t pixels, CpuLevel level) {
    if (!cpuHas(level)) level = bestCpuLevel();
    std::size_t done = 0;
#ifdef TARN_X86
    if (level >= CpuLevel::Avx2)
        done = greyAvx2(rgb, pixels);
    else if (level == CpuLevel::Ssse3)
        done = greySsse3(rgb, pixels);
#endif
    greyScalar(rgb + 3 * done, pixels - done);
}

void applyBlackWhite(u8* rgb, int width, int height) {
    if (rgb == nullptr || width <= 0 || height <= 0) return;
    // Rows are packed, so the picture is one run of pixels.
    greyPixels(rgb, rgbBufferBytes(width, height) / 3, bestCpuLevel());
}

int convertRgbToBw(u8* rgb, int width, int height, int enable) {
    if (rgb == nullptr || enable == 0) return 2;
    if (width <= 0 || height <= 0) return 0;
    greyPixels(rgb, std::size_t(width) * std::size_t(height), bestCpuLevel());
    return 0;
}

}  // namespace tarn::imaging
