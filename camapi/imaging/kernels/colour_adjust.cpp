// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
// Every result must equal the one-pixel-at-a-time arithmetic: no fused
// multiply-add in the wider clones.
#pragma GCC optimize("fp-contract=off")
// The 32- and 64-byte vectors below only live inside inlined code.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "imaging/kernels/colour_adjust.h"

#include "imaging/kernels/packed_pixels.h"
#include "imaging/kernels/rgb_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Clang ignores the GCC target sections below: its builds (the fuzz preset)
// run the plain kernels.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define TARN_X86 1
#endif

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

// Several pixels per operation through GCC's generic vectors: element-wise
// IEEE double arithmetic, exactly the scalar operations, lowered to whatever
// the instruction set of the including section offers. Every case is
// computed and then selected. The vector width follows the instruction set:
// vectors wider than its registers are lowered to slow scalar code.
constexpr int kGroup = 16;  // pixels per step
typedef double V8 __attribute__((vector_size(64)));
typedef double V4 __attribute__((vector_size(32)));
typedef int I4 __attribute__((vector_size(16)));
using I8 = packed::Int8;

// The integer vector with as many lanes as V.
template <typename V>
struct Lanes;
template <>
struct Lanes<V8> {
    using I = I8;
};
template <>
struct Lanes<V4> {
    using I = I4;
};

#define TARN_VINLINE inline __attribute__((always_inline))

template <typename V>
TARN_VINLINE V splat(double x) {
    V v;
    for (int i = 0; i < int(sizeof(V) / sizeof(double)); ++i) v[i] = x;
    return v;
}
template <typename V>
TARN_VINLINE V vmax(V a, V b) {
    return a > b ? a : b;
}
template <typename V>
TARN_VINLINE V vmin(V a, V b) {
    return a < b ? a : b;
}

// hueToChannel of the definition.
template <typename V>
TARN_VINLINE V channel(V p, V q, V t) {
    t = t < 0.0 ? t + 1.0 : t;
    t = t > 1.0 ? t - 1.0 : t;
    const V rise = p + (q - p) * 6.0 * t;
    const V fall = p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    // 2t < 1 is t < 0.5 exactly (doubling is exact); 6t and 3t round.
    return 6.0 * t < 1.0 ? rise : (t < 0.5 ? q : (3.0 * t < 2.0 ? fall : p));
}

// floor(x*255) limited to 0..255 (above 254 becomes 255, below 1 becomes 0).
// Large values are clamped first (the conversion of anything from 2^31 on
// gives the most negative integer); large negative ones convert to that and
// become 0 as they should.
template <typename V, typename I = typename Lanes<V>::I>
TARN_VINLINE I toByte(V x) {
    V v = x * 255.0;
    v = v > 512.0 ? splat<V>(512.0) : v;
    const I i = __builtin_convertvector(v, I);
    const I lo = i < 0 ? I{} : i;
    return lo > 255 ? I{} + 255 : lo;
}

struct HueSatScale {
    double hfd, sfd;
    bool scaleH, scaleS;
};

// One vector of pixels, channels as integers 0..255, results the same way.
template <typename V, typename I = typename Lanes<V>::I>
TARN_VINLINE void hueSatLanes(I bi, I gi, I ri, const HueSatScale& s, I& bo, I& go, I& ro) {
    const double k = 1.0 / 255.0;
    const V b = __builtin_convertvector(bi, V) * k;
    const V g = __builtin_convertvector(gi, V) * k;
    const V r = __builtin_convertvector(ri, V) * k;
    const V mx = vmax(r, vmax(g, b));
    const V mn = vmin(r, vmin(g, b));
    const V L = (mx + mn) / 2.0;
    const auto grey = mx == mn;
    const V d = mx - mn;
    const V sden = L < 0.5 ? mx + mn : 2.0 - mx - mn;
    // Grey lanes divide by zero here and below; their results are replaced.
    V S = grey ? splat<V>(0.0) : d / sden;
    const auto rMax = r == mx, gMax = g == mx;
    const V num = rMax ? g - b : (gMax ? b - r : r - g);
    const V h = num / d;
    V H = (rMax ? h : h + (gMax ? splat<V>(2.0) : splat<V>(4.0))) / 6.0;
    H = H < 0.0 ? H + 1.0 : H;
    H = grey ? splat<V>(0.0) : H;
    if (s.scaleH) H = s.hfd * H / 128.0;
    if (s.scaleS) S = s.sfd * S / 128.0;
    const V q = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
    const V p = 2.0 * L - q;
    // S = 0 needs no case of its own: q = p = L exactly, and every case
    // of channel() then gives L.
    ro = toByte(channel(p, q, H + 1.0 / 3.0));
    go = toByte(channel(p, q, H));
    bo = toByte(channel(p, q, H - 1.0 / 3.0));
}

// One flattened function per instruction set: everything is inlined into
// it and takes its target.
// Eight pixels in vectors of V.
template <typename V>
TARN_VINLINE void hueSat8(I8& b, I8& g, I8& r, const HueSatScale& s) {
    if constexpr (sizeof(V) == sizeof(V8)) {
        hueSatLanes<V>(b, g, r, s, b, g, r);
    } else {
        I4 bl = __builtin_shufflevector(b, b, 0, 1, 2, 3), bh = __builtin_shufflevector(b, b, 4, 5, 6, 7);
        I4 gl = __builtin_shufflevector(g, g, 0, 1, 2, 3), gh = __builtin_shufflevector(g, g, 4, 5, 6, 7);
        I4 rl = __builtin_shufflevector(r, r, 0, 1, 2, 3), rh = __builtin_shufflevector(r, r, 4, 5, 6, 7);
        hueSatLanes<V>(bl, gl, rl, s, bl, gl, rl);
        hueSatLanes<V>(bh, gh, rh, s, bh, gh, rh);
        b = __builtin_shufflevector(bl, bh, 0, 1, 2, 3, 4, 5, 6, 7);
        g = __builtin_shufflevector(gl, gh, 0, 1, 2, 3, 4, 5, 6, 7);
        r = __builtin_shufflevector(rl, rh, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

template <typename Io, typename V>
inline void hueSatRun(u8* p, std::size_t pixels, const HueSatScale& s) {
    // Two independent groups per step give the processor more to overlap.
    packed::forEachGroup<kGroup>(p, pixels, [&s](u8* px) {
        I8 b0, g0, r0, b1, g1, r1;
        Io::load(px, b0, g0, r0);
        Io::load(px + 24, b1, g1, r1);
        hueSat8<V>(b0, g0, r0, s);
        hueSat8<V>(b1, g1, r1, s);
        Io::store(px, b0, g0, r0);
        Io::store(px + 24, b1, g1, r1);
    });
}

__attribute__((flatten)) void hueSatBaseline(u8* p, std::size_t pixels, const HueSatScale& s) {
    hueSatRun<packed::ScalarIo, V8>(p, pixels, s);
}

#ifdef TARN_X86
#pragma GCC push_options
#pragma GCC target("avx2")
__attribute__((flatten)) void hueSatAvx2(u8* p, std::size_t pixels, const HueSatScale& s) {
    hueSatRun<packed::Avx2Io, V4>(p, pixels, s);
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq")
__attribute__((flatten)) void hueSatAvx512(u8* p, std::size_t pixels, const HueSatScale& s) {
    hueSatRun<packed::Avx2Io, V8>(p, pixels, s);
}
#pragma GCC pop_options
#endif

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

void hueSaturationPixels(u8* rgb, std::size_t pixels, std::int32_t hue, std::int32_t saturation, CpuLevel level) {
    if (rgb == nullptr) return;
    if (!cpuHas(level)) level = bestCpuLevel();
    const long long hf = static_cast<long long>(hue) * 128 / 100;
    const long long sf = static_cast<long long>(saturation) * 128 / 100;
    const HueSatScale s{static_cast<double>(hf), static_cast<double>(sf), hf != 128, sf != 128};
#ifdef TARN_X86
    if (level >= CpuLevel::Avx512) return hueSatAvx512(rgb, pixels, s);
    if (level == CpuLevel::Avx2) return hueSatAvx2(rgb, pixels, s);
#endif
    hueSatBaseline(rgb, pixels, s);
}

void applyHueSaturation(u8* rgb, int width, int height, std::int32_t hue, std::int32_t saturation) {
    if (rgb == nullptr || width <= 0 || height <= 0) return;
    // Rows are packed (rgbRowBytes), so the picture is one run of pixels.
    hueSaturationPixels(rgb, rgbBufferBytes(width, height) / 3, hue, saturation, bestCpuLevel());
}

}  // namespace tarn::imaging
