#pragma once
// Packed B G R pixels to and from three vectors of eight 32-bit channels,
// for the per-pixel colour kernels. Meant to be inlined into one flattened
// function per instruction set (__attribute__((flatten)) inside a
// #pragma GCC target section), which gives the generic code its target.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // the vectors only live in inlined code

namespace tarn::imaging::packed {

typedef int Int8 __attribute__((vector_size(32)));

// load reads 32 bytes from px (24 of them used), store writes 24.
struct ScalarIo {
    static void load(const std::uint8_t* px, Int8& b, Int8& g, Int8& r) {
        for (int i = 0; i < 8; ++i) {
            b[i] = px[3 * i];
            g[i] = px[3 * i + 1];
            r[i] = px[3 * i + 2];
        }
    }
    // Channels 0..255.
    static void store(std::uint8_t* px, Int8 b, Int8 g, Int8 r) {
        for (int i = 0; i < 8; ++i) {
            px[3 * i] = static_cast<std::uint8_t>(b[i]);
            px[3 * i + 1] = static_cast<std::uint8_t>(g[i]);
            px[3 * i + 2] = static_cast<std::uint8_t>(r[i]);
        }
    }
};

#if defined(__x86_64__) || defined(__i386__)
// The same with byte shuffles.
struct Avx2Io {
    __attribute__((target("avx2"))) static void load(const std::uint8_t* px, Int8& b, Int8& g, Int8& r) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
        const __m128i bg = _mm_or_si128(
            _mm_shuffle_epi8(lo, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1)),
            _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, 0, 3, 6)));
        const __m128i rr = _mm_or_si128(
            _mm_shuffle_epi8(lo, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
            _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
        b = reinterpret_cast<Int8>(_mm256_cvtepu8_epi32(bg));
        g = reinterpret_cast<Int8>(_mm256_cvtepu8_epi32(_mm_srli_si128(bg, 8)));
        r = reinterpret_cast<Int8>(_mm256_cvtepu8_epi32(rr));
    }

    __attribute__((target("avx2"))) static void store(std::uint8_t* px, Int8 b, Int8 g, Int8 r) {
        // Low lane: b0-3 g0-3 r0-3 r0-3, high lane the same for pixels 4-7.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(__m256i(b), __m256i(g)),
                                                  _mm256_packus_epi32(__m256i(r), __m256i(r)));
        const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
        const __m128i first = _mm_or_si128(
            _mm_shuffle_epi8(lo, _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1)),
            _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 1)));
        const __m128i last =
            _mm_shuffle_epi8(hi, _mm_setr_epi8(5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, -1, -1, -1, -1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(px + 16), last);
    }
};
#endif

// fn(px) on each group of Pixels pixels of a packed run; fn may read
// 3 * Pixels + 8 bytes and writes 3 * Pixels. The last pixels go through a
// zero-padded copy, so nothing reads or writes past the run.
template <int Pixels, typename Fn>
inline void forEachGroup(std::uint8_t* p, std::size_t pixels, Fn fn) {
    std::size_t i = 0;
    for (; 3 * (i + Pixels) + 8 <= 3 * pixels; i += Pixels) fn(p + 3 * i);
    while (i < pixels) {
        const std::size_t n = pixels - i < Pixels ? pixels - i : Pixels;
        std::uint8_t tail[3 * Pixels + 8] = {};
        std::memcpy(tail, p + 3 * i, 3 * n);
        fn(tail);
        std::memcpy(p + 3 * i, tail, 3 * n);
        i += n;
    }
}

}  // namespace tarn::imaging::packed

#pragma GCC diagnostic pop
