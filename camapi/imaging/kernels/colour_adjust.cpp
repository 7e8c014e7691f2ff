// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
// Every result must equal the one-pixel-at-a-time arithmetic: no fused
// multiply-add in the wider clones.
#pragma GCC optimize("fp-contract=off")
// The 32-byte vectors below only live inside inlined code.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "imaging/kernels/colour_adjust.h"

#include "imaging/kernels/rgb_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include "imaging/kernels/target_clones.h"

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

constexpr int kChunk = 64;  // pixels per planar batch, a multiple of kLanes

// Eight pixels per operation through GCC's generic vectors: element-wise IEEE
// double arithmetic, exactly the scalar operations, lowered to whatever the
// clone's instruction set offers. Every case is computed and then selected.
constexpr int kLanes = 8;
typedef double V __attribute__((vector_size(64)));
typedef long long M __attribute__((vector_size(64)));
typedef int I __attribute__((vector_size(32)));

#define TARN_VINLINE inline __attribute__((always_inline))

TARN_VINLINE V splat(double x) { return V{x, x, x, x, x, x, x, x}; }
TARN_VINLINE V vmax(V a, V b) { return a > b ? a : b; }
TARN_VINLINE V vmin(V a, V b) { return a < b ? a : b; }

// hueToChannel of the definition.
TARN_VINLINE V channel(V p, V q, V t) {
    t = t < 0.0 ? t + 1.0 : t;
    t = t > 1.0 ? t - 1.0 : t;
    const V rise = p + (q - p) * 6.0 * t;
    const V fall = p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return 6.0 * t < 1.0 ? rise : (2.0 * t < 1.0 ? q : (3.0 * t < 2.0 ? fall : p));
}

// floor(x*255) limited to 0..255 (above 254 becomes 255, below 1 becomes 0).
// Clamping before the conversion keeps it defined for any x without changing
// a result.
TARN_VINLINE I toByte(V x) {
    V v = x * 255.0;
    v = v > 512.0 ? splat(512.0) : v;
    v = v < -512.0 ? splat(-512.0) : v;
    const I i = __builtin_convertvector(v, I);
    const I hi = {255, 255, 255, 255, 255, 255, 255, 255}, lo = {};
    return i > 254 ? hi : (i < 1 ? lo : i);
}

// One batch of planar pixels (count a multiple of kLanes), channels already
// scaled by 1/255.
TARN_CLONES("avx512f", "avx2", "default")
void hueSatBatch(const double* bi, const double* gi, const double* ri, int* bo, int* go, int* ro, int n, double hfd,
                 bool scaleH, double sfd, bool scaleS) {
    for (int i = 0; i < n; i += kLanes) {
        V r, g, b;
        std::memcpy(&r, ri + i, sizeof r);
        std::memcpy(&g, gi + i, sizeof g);
        std::memcpy(&b, bi + i, sizeof b);
        const V mx = vmax(r, vmax(g, b));
        const V mn = vmin(r, vmin(g, b));
        const V L = (mx + mn) / 2.0;
        const M grey = mx == mn;
        const V d = mx - mn;
        const V sden = L < 0.5 ? mx + mn : 2.0 - mx - mn;
        V S = grey ? splat(0.0) : d / (grey ? splat(1.0) : sden);
        const M rMax = r == mx, gMax = g == mx;
        const V num = rMax ? g - b : (gMax ? b - r : r - g);
        const V h = num / (grey ? splat(1.0) : d);
        V H = (rMax ? h : h + (gMax ? splat(2.0) : splat(4.0))) / 6.0;
        H = H < 0.0 ? H + 1.0 : H;
        H = grey ? splat(0.0) : H;
        if (scaleH) H = hfd * H / 128.0;
        if (scaleS) S = sfd * S / 128.0;
        const V q = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
        const V p = 2.0 * L - q;
        // S = 0 needs no case of its own: q = p = L exactly, and every case
        // of channel() then gives L.
        const I R = toByte(channel(p, q, H + 1.0 / 3.0));
        const I G = toByte(channel(p, q, H));
        const I B = toByte(channel(p, q, H - 1.0 / 3.0));
        std::memcpy(ro + i, &R, sizeof R);
        std::memcpy(go + i, &G, sizeof G);
        std::memcpy(bo + i, &B, sizeof B);
    }
}

}  // namespace

ByteTable brightnessContrastTable(std::int32_t brightness, std::int32_t contrast) {
    const double b = std::floor(1.27 * brightness);
    const double c = contrast * 0.01;
    const double f = contrast <= 99 ? c : c * c * c;
    ByteTable t{};
    for (int v = 0; v < 256; ++v) {
        double r = std::floor((v + b - 127.0) * f) + 127.0;
        if (!(r >= 0.0)) r = 0.0;
        if (r > 255.0) r = 255.0;
        t[v] = static_cast<u8>(r);
    }
    return t;
}

void applyBrightnessContrast(u8* rgb, int width, int height, std::int32_t brightness, std::int32_t contrast) {
    if (rgb == nullptr) return;
    applyByteTable(rgb, rgbBufferBytes(width, height), brightnessContrastTable(brightness, contrast));
}

void applyHueSaturation(u8* rgb, int width, int height, std::int32_t hue, std::int32_t saturation) {
    if (rgb == nullptr || width <= 0 || height <= 0) return;
    const long long hf = static_cast<long long>(hue) * 128 / 100;
    const long long sf = static_cast<long long>(saturation) * 128 / 100;
    // Rows are packed (rgbRowBytes), so the picture is one run of pixels.
    const std::size_t pixels = rgbBufferBytes(width, height) / 3;
    const double k = 1.0 / 255.0;
    alignas(64) double in[3][kChunk];
    alignas(64) int out[3][kChunk];
    for (std::size_t p0 = 0; p0 < pixels; p0 += kChunk) {
        const int n = static_cast<int>(pixels - p0 < kChunk ? pixels - p0 : kChunk);
        u8* px = rgb + 3 * p0;
        for (int i = 0; i < n; ++i) {
            in[0][i] = px[3 * i] * k;
            in[1][i] = px[3 * i + 1] * k;
            in[2][i] = px[3 * i + 2] * k;
        }
        for (int i = n; i % kLanes != 0; ++i) in[0][i] = in[1][i] = in[2][i] = 0.0;
        hueSatBatch(in[0], in[1], in[2], out[0], out[1], out[2], (n + kLanes - 1) / kLanes * kLanes,
                    static_cast<double>(hf), hf != 128, static_cast<double>(sf), sf != 128);
        for (int i = 0; i < n; ++i) {
            px[3 * i] = static_cast<u8>(out[0][i]);
            px[3 * i + 1] = static_cast<u8>(out[1][i]);
            px[3 * i + 2] = static_cast<u8>(out[2][i]);
        }
    }
}

}  // namespace tarn::imaging
