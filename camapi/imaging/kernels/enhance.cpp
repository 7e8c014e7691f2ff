// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
// Every result must equal the one-pixel-at-a-time arithmetic: no fused
// multiply-add in the wider clones.
#pragma GCC optimize("fp-contract=off")
// The 64-byte vectors below only live inside inlined code.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "imaging/kernels/enhance.h"

#include "imaging/kernels/rgb_layout.h"

#include <cstddef>
#include <cstring>
#include "imaging/kernels/target_clones.h"

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

constexpr int kChunk = 128;  // pixels per planar batch, a multiple of kLanes

// Sixteen pixels per operation through GCC's generic vectors: element-wise
// IEEE single-precision arithmetic, exactly the scalar operations, lowered to
// whatever the clone's instruction set offers. Every case is computed and
// then selected.
constexpr int kLanes = 16;
typedef float F __attribute__((vector_size(64)));
typedef int I __attribute__((vector_size(64)));

#define TARN_VINLINE inline __attribute__((always_inline))

TARN_VINLINE F toF(I v) { return __builtin_convertvector(v, F); }
TARN_VINLINE I toI(F v) { return __builtin_convertvector(v, I); }  // truncates

// Low byte of the truncated channel value for hue angle t.
TARN_VINLINE I channel(F p, F q, F t) {
    t = t > 360.0f ? t - 360.0f : t;
    t = t < 0.0f ? t + 360.0f : t;
    const F rise = (p + (q - p) * t * 0.016666668f) * 255.0f;
    const F fall = (p + (q - p) * (240.0f - t) * 0.016666668f) * 255.0f;
    const F v = t < 60.0f ? rise : (t < 180.0f ? q * 255.0f : (t < 240.0f ? fall : p * 255.0f));
    return toI(v) & 0xFF;
}

TARN_CLONES("avx512f", "avx2", "default")
void enhanceBatch(int* b8, int* g8, int* r8, int n, int level) {
    for (int i = 0; i < n; i += kLanes) {
        I R, G, B;
        std::memcpy(&R, r8 + i, sizeof R);
        std::memcpy(&G, g8 + i, sizeof G);
        std::memcpy(&B, b8 + i, sizeof B);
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
        std::memcpy(r8 + i, &R, sizeof R);
        std::memcpy(g8 + i, &G, sizeof G);
        std::memcpy(b8 + i, &B, sizeof B);
    }
}

}  // namespace

void applyEnhance(u8* rgb, int width, int height, u8 level) {
    if (rgb == nullptr || level == 0 || width <= 0 || height <= 0) return;
    // Rows are packed (rgbRowBytes), so the picture is one run of pixels.
    const std::size_t pixels = rgbBufferBytes(width, height) / 3;
    alignas(64) int c[3][kChunk];
    for (std::size_t p0 = 0; p0 < pixels; p0 += kChunk) {
        const int n = static_cast<int>(pixels - p0 < kChunk ? pixels - p0 : kChunk);
        u8* px = rgb + 3 * p0;
        for (int i = 0; i < n; ++i) {
            c[0][i] = px[3 * i];
            c[1][i] = px[3 * i + 1];
            c[2][i] = px[3 * i + 2];
        }
        for (int i = n; i % kLanes != 0; ++i) c[0][i] = c[1][i] = c[2][i] = 0;
        enhanceBatch(c[0], c[1], c[2], (n + kLanes - 1) / kLanes * kLanes, level);
        for (int i = 0; i < n; ++i) {
            px[3 * i] = static_cast<u8>(c[0][i]);
            px[3 * i + 1] = static_cast<u8>(c[1][i]);
            px[3 * i + 2] = static_cast<u8>(c[2][i]);
        }
    }
}

}  // namespace tarn::imaging
