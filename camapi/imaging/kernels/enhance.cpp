// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
// Every result must equal the one-pixel-at-a-time arithmetic: no fused
// multiply-add in the wider clones.
#pragma GCC optimize("fp-contract=off")
// The 32- and 64-byte vectors below only live inside inlined code.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "imaging/kernels/enhance.h"

#include "imaging/kernels/packed_pixels.h"
#include "imaging/kernels/rgb_layout.h"

// Clang ignores the GCC target sections below: its builds (the fuzz preset)
// run the plain kernels.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define TARN_X86 1
#endif

#include <cstddef>
#include <cstring>

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

// Several pixels per operation through GCC's generic vectors: element-wise
// IEEE single-precision arithmetic, exactly the scalar operations, lowered to
// whatever the instruction set of the including section offers. Every case is
// computed and then selected. The vector width follows the instruction set:
// vectors wider than its registers are lowered to slow scalar code.
constexpr int kGroup = 16;  // pixels per step
typedef float F16 __attribute__((vector_size(64)));
typedef int I16 __attribute__((vector_size(64)));
typedef float F8 __attribute__((vector_size(32)));
using I8 = packed::Int8;

// The integer vector with as many lanes as F.
template <typename F>
struct Lanes;
template <>
struct Lanes<F16> {
    using I = I16;
};
template <>
struct Lanes<F8> {
    using I = I8;
};

#define TARN_VINLINE inline __attribute__((always_inline))

template <typename I>
TARN_VINLINE auto toF(I v) {
    typedef float F __attribute__((vector_size(sizeof(I))));
    return __builtin_convertvector(v, F);
}
template <typename F, typename I = typename Lanes<F>::I>
TARN_VINLINE I toI(F v) {
    return __builtin_convertvector(v, I);  // truncates
}

// Low byte of the truncated channel value for hue angle t.
template <typename F, typename I = typename Lanes<F>::I>
TARN_VINLINE I channel(F p, F q, F t) {
    t = t > 360.0f ? t - 360.0f : t;
    t = t < 0.0f ? t + 360.0f : t;
    const F rise = (p + (q - p) * t * 0.016666668f) * 255.0f;
    const F fall = (p + (q - p) * (240.0f - t) * 0.016666668f) * 255.0f;
    const F v = t < 60.0f ? rise : (t < 180.0f ? q * 255.0f : (t < 240.0f ? fall : p * 255.0f));
    return toI(v) & 0xFF;
}

// One vector of pixels, channels as integers 0..255, results the same way.
template <typename F, typename I = typename Lanes<F>::I>
TARN_VINLINE void enhanceLanes(I& R, I& G, I& B, int level) {
    const I mx0 = R > G ? R : G, mn0 = R < G ? R : G;
    const I mx = mx0 > B ? mx0 : B, mn = mn0 < B ? mn0 : B;
    const I delta = mx - mn, sigma = mx + mn;
    const F L = toF(sigma) / 510.0f;
    const I grey = delta == 0;
    const F d = toF(grey ? I{} + 1 : delta);
    const F S = grey ? F{} : d / (L <= 0.5f ? toF(sigma) : 510.0f - toF(sigma));
    const F rp = toF(mx - R) / d, gp = toF(mx - G) / d, bp = toF(mx - B) / d;
    // A later maximum replaces an earlier one: blue, then green, then red.
    F H = B == mx ? (gp + 4.0f - rp) * 60.0f : (G == mx ? (rp + 2.0f - bp) * 60.0f : (bp + 6.0f - gp) * 60.0f);
    H = H > 360.0f ? H - 360.0f : H;
    H = grey ? F{} : H;
    const I h = toI(H * 0.7083333f);
    const I s = (toI(S * 255.0f) + level) & 0xFF;
    const I l = toI(L * 255.0f);
    const F sig = toF(s) * 0.003921569f, lam = toF(l) * 0.003921569f;
    // sig = 0 needs no case of its own: q = p = lam exactly, and every
    // case of channel() then gives lam*255.
    const F q = lam > 0.5f ? lam + sig - lam * sig : lam * (1.0f + sig);
    const F p = 2.0f * lam - q;
    const F eta = toF(h * 360) * 0.003921569f;
    R = channel(p, q, eta + 120.0f);
    G = channel(p, q, eta);
    B = channel(p, q, eta - 120.0f);
}

// One flattened function per instruction set: everything is inlined into
// it and takes its target.
template <typename Io, typename F>
inline void enhanceRun(u8* p, std::size_t pixels, int level) {
    packed::forEachGroup<kGroup>(p, pixels, [level](u8* px) {
        I8 b0, g0, r0, b1, g1, r1;
        Io::load(px, b0, g0, r0);
        Io::load(px + 24, b1, g1, r1);
        if constexpr (sizeof(F) == sizeof(F16)) {
            I16 b = __builtin_shufflevector(b0, b1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            I16 g = __builtin_shufflevector(g0, g1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            I16 r = __builtin_shufflevector(r0, r1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            enhanceLanes<F>(r, g, b, level);
            b0 = __builtin_shufflevector(b, b, 0, 1, 2, 3, 4, 5, 6, 7);
            g0 = __builtin_shufflevector(g, g, 0, 1, 2, 3, 4, 5, 6, 7);
            r0 = __builtin_shufflevector(r, r, 0, 1, 2, 3, 4, 5, 6, 7);
            b1 = __builtin_shufflevector(b, b, 8, 9, 10, 11, 12, 13, 14, 15);
            g1 = __builtin_shufflevector(g, g, 8, 9, 10, 11, 12, 13, 14, 15);
            r1 = __builtin_shufflevector(r, r, 8, 9, 10, 11, 12, 13, 14, 15);
        } else {
            enhanceLanes<F>(r0, g0, b0, level);
            enhanceLanes<F>(r1, g1, b1, level);
        }
        Io::store(px, b0, g0, r0);
        Io::store(px + 24, b1, g1, r1);
    });
}

__attribute__((flatten)) void enhanceBaseline(u8* p, std::size_t pixels, int level) {
    enhanceRun<packed::ScalarIo, F16>(p, pixels, level);
}

#ifdef TARN_X86
#pragma GCC push_options
#pragma GCC target("avx2")
__attribute__((flatten)) void enhanceAvx2(u8* p, std::size_t pixels, int level) {
    enhanceRun<packed::Avx2Io, F8>(p, pixels, level);
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq")
__attribute__((flatten)) void enhanceAvx512(u8* p, std::size_t pixels, int level) {
    enhanceRun<packed::Avx2Io, F16>(p, pixels, level);
}
#pragma GCC pop_options
#endif

}  // namespace

void enhancePixels(u8* rgb, std::size_t pixels, u8 level, CpuLevel cpu) {
    if (rgb == nullptr || level == 0) return;
    if (!cpuHas(cpu)) cpu = bestCpuLevel();
#ifdef TARN_X86
    if (cpu >= CpuLevel::Avx512) return enhanceAvx512(rgb, pixels, level);
    if (cpu == CpuLevel::Avx2) return enhanceAvx2(rgb, pixels, level);
#endif
    enhanceBaseline(rgb, pixels, level);
}

void applyEnhance(u8* rgb, int width, int height, u8 level) {
    if (rgb == nullptr || level == 0 || width <= 0 || height <= 0) return;
    // Rows are packed (rgbRowBytes), so the picture is one run of pixels.
    enhancePixels(rgb, rgbBufferBytes(width, height) / 3, level, bestCpuLevel());
}

}  // namespace tarn::imaging
