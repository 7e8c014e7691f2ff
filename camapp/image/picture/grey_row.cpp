#include "image/picture/grey_row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARN_GREY_X86 1
#endif

namespace tarn::app::grey {
namespace {

constexpr unsigned kR = 306, kG = 601, kB = 117;

inline std::uint8_t level(const std::uint8_t* p) {
    return static_cast<std::uint8_t>((kR * p[2] + kG * p[1] + kB * p[0]) >> 10);
}

void plainRow(const std::uint8_t* s, std::uint8_t* d, int w) {
    for (int x = 0; x < w; ++x) d[x] = level(s + 3 * x);
}

#ifdef TARN_GREY_X86
// Both vector kernels take four pixels (12 bytes) per 128-bit lane and shuffle
// them into 16-bit words: (B, G) pairs against the weights (117, 601), and
// (R, 0) pairs against (306, 0). Two multiply-adds give the exact 32-bit sum.
// Each lane load reads 16 bytes for 12, so the loops stop while at least
// 4 bytes remain past the block; the last block overlaps the previous one
// instead of running the tail pixel by pixel.
#define TARN_BG_SHUFFLE 0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1
#define TARN_R_SHUFFLE 2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1

__attribute__((target("ssse3"))) inline __m128i sums4(const std::uint8_t* s, __m128i bg, __m128i r, __m128i wbg,
                                                      __m128i wr) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i a = _mm_madd_epi16(_mm_shuffle_epi8(v, bg), wbg);
    const __m128i b = _mm_madd_epi16(_mm_shuffle_epi8(v, r), wr);
    return _mm_srli_epi32(_mm_add_epi32(a, b), 10);
}

// Sixteen pixels from x.
__attribute__((target("ssse3"))) inline void block16(const std::uint8_t* s, std::uint8_t* d, int x) {
    const __m128i bg = _mm_setr_epi8(TARN_BG_SHUFFLE);
    const __m128i r = _mm_setr_epi8(TARN_R_SHUFFLE);
    const __m128i wbg = _mm_setr_epi16(kB, kG, kB, kG, kB, kG, kB, kG);
    const __m128i wr = _mm_setr_epi16(kR, 0, kR, 0, kR, 0, kR, 0);
    const std::uint8_t* p = s + 3 * x;
    const __m128i a = sums4(p, bg, r, wbg, wr), b = sums4(p + 12, bg, r, wbg, wr);
    const __m128i c = sums4(p + 24, bg, r, wbg, wr), e = sums4(p + 36, bg, r, wbg, wr);
    const __m128i out = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
}

__attribute__((target("ssse3"))) void ssse3Row(const std::uint8_t* s, std::uint8_t* d, int w) {
    constexpr int kStep = 16, kNeed = 18;  // 16 pixels, plus the 4 over-read bytes
    if (w < kNeed) return plainRow(s, d, w);
    int x = 0;
    for (; x + kNeed <= w; x += kStep) block16(s, d, x);
    if (x < w) block16(s, d, w - kNeed);
    for (x = w - (kNeed - kStep); x < w; ++x) d[x] = level(s + 3 * x);
}

__attribute__((target("avx2"))) inline __m256i sums8(const std::uint8_t* s, __m256i bg, __m256i r, __m256i wbg,
                                                     __m256i wr) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i a = _mm256_madd_epi16(_mm256_shuffle_epi8(v, bg), wbg);
    const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(v, r), wr);
    return _mm256_srli_epi32(_mm256_add_epi32(a, b), 10);
}

// Thirty-two pixels from x.
__attribute__((target("avx2"))) inline void block32(const std::uint8_t* s, std::uint8_t* d, int x) {
    const __m256i bg = _mm256_setr_epi8(TARN_BG_SHUFFLE, TARN_BG_SHUFFLE);
    const __m256i r = _mm256_setr_epi8(TARN_R_SHUFFLE, TARN_R_SHUFFLE);
    const __m256i wbg = _mm256_setr_epi16(kB, kG, kB, kG, kB, kG, kB, kG, kB, kG, kB, kG, kB, kG, kB, kG);
    const __m256i wr = _mm256_setr_epi16(kR, 0, kR, 0, kR, 0, kR, 0, kR, 0, kR, 0, kR, 0, kR, 0);
    // The in-lane packs leave the four groups of eight as lo a, b, c, e | hi a, b, c, e.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::uint8_t* p = s + 3 * x;
    const __m256i a = sums8(p, bg, r, wbg, wr), b = sums8(p + 24, bg, r, wbg, wr);
    const __m256i c = sums8(p + 48, bg, r, wbg, wr), e = sums8(p + 72, bg, r, wbg, wr);
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, e));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permutevar8x32_epi32(packed, order));
}

__attribute__((target("avx2"))) void avx2Row(const std::uint8_t* s, std::uint8_t* d, int w) {
    constexpr int kStep = 32, kNeed = 34;
    if (w < kNeed) return ssse3Row(s, d, w);
    int x = 0;
    for (; x + kNeed <= w; x += kStep) block32(s, d, x);
    if (x < w) block32(s, d, w - kNeed);
    for (x = w - (kNeed - kStep); x < w; ++x) d[x] = level(s + 3 * x);
}
#endif

}  // namespace

std::vector<RowKernel> rowKernels() {
    std::vector<RowKernel> all{{"plain", plainRow}};
#ifdef TARN_GREY_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) all.push_back({"ssse3", ssse3Row});
    if (__builtin_cpu_supports("avx2")) all.push_back({"avx2", avx2Row});
#endif
    return all;
}

RowFn bestRow() {
    static const RowFn fn = rowKernels().back().fn;
    return fn;
}

}  // namespace tarn::app::grey
