// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
// The 32-byte vectors below only live inside inlined code.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "imaging/kernels/demosaic.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include "imaging/kernels/target_clones.h"

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int iabs(int v) { return v < 0 ? -v : v; }

// Output rows are addressed in picture coordinates through a signed step, so
// one body serves both row orders.
struct OutRows {
    u8* base;
    std::ptrdiff_t step;
    u8* row(int y) const { return base + step * y; }
};

OutRows outRows(u8* rgb, int width, RowOrder order, int placedRows) {
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{3} * width;
    if (order == RowOrder::Flipped) return {rgb, rowBytes};
    return {rgb + rowBytes * (placedRows - 1), -rowBytes};
}

// RO/BO: byte offsets of what the red-first algorithm calls red and blue.
// A row is done in chunks: first planar red, green and blue (pairs of pixels
// share their loads), then one interleaving sweep; both loops vectorise,
// where a direct pixel-pair loop with six-byte stores does not.
template <int RO, int BO>
TARN_CLONES("avx2", "default")
void fastPairs(const u8* __restrict redRow, const u8* __restrict blueRow, int pairs, u8* __restrict out) {
    // Every 2 x 2 window holds one red (at the even column of the red row), one
    // blue (odd column of the blue row) and two greens.
    constexpr int kChunk = 256;  // pixels
    alignas(32) u8 r[kChunk], g[kChunk], b[kChunk];
    for (int p0 = 0; p0 < pairs; p0 += kChunk / 2) {
        const int n = pairs - p0 < kChunk / 2 ? pairs - p0 : kChunk / 2;
        const u8* __restrict rr = redRow + 2 * p0;
        const u8* __restrict br = blueRow + 2 * p0;
        for (int k = 0; k < n; ++k) {
            const unsigned g1 = br[2 * k], g2 = rr[2 * k + 1], g3 = br[2 * k + 2];
            r[2 * k] = rr[2 * k];
            r[2 * k + 1] = rr[2 * k + 2];
            g[2 * k] = static_cast<u8>((g1 + g2) >> 1);
            g[2 * k + 1] = static_cast<u8>((g2 + g3) >> 1);
            b[2 * k] = br[2 * k + 1];
            b[2 * k + 1] = br[2 * k + 1];
        }
        u8* __restrict o = out + 6 * p0;
        for (int i = 0; i < 2 * n; ++i) {
            o[3 * i + RO] = r[i];
            o[3 * i + 1] = g[i];
            o[3 * i + BO] = b[i];
        }
    }
}

template <int RO, int BO>
void fastRow(const u8* redRow, const u8* blueRow, int width, u8* out) {
    // Pairs (x, x+1) with x even need columns up to x+2 <= width-1.
    const int pairs = width >= 3 ? (width - 1) / 2 : 0;
    fastPairs<RO, BO>(redRow, blueRow, pairs, out);
    for (int x = 2 * pairs; x <= width - 2; ++x) {
        const bool even = x % 2 == 0;
        const int rc = even ? x : x + 1;
        const int bc = even ? x + 1 : x;
        u8* o = out + 3 * x;
        o[RO] = redRow[rc];
        o[1] = static_cast<u8>((redRow[bc] + blueRow[rc]) >> 1);
        o[BO] = blueRow[bc];
    }
    std::memcpy(out + 3 * (width - 1), out + 3 * (width - 2), 3);
}

template <int RO, int BO>
void fastImpl(const u8* raw, int w, int h, u8* rgb, RowOrder order) {
    const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(w);
    // Raw row y goes to buffer row h-2-y (upright) or y (flipped); the
    // remaining buffer row h-1 repeats buffer row h-2.
    const OutRows out = outRows(rgb, w, order, h - 1);
    for (int y = 0; y <= h - 2; ++y) {
        const u8* a = raw + std::size_t(y) * std::size_t(w);
        const u8* b = a + w;
        const bool evenRow = (y % 2) == 0;
        fastRow<RO, BO>(evenRow ? a : b, evenRow ? b : a, w, out.row(y));
    }
    std::memcpy(rgb + rowBytes * std::size_t(h - 1), rgb + rowBytes * std::size_t(h - 2), rowBytes);
}

#define TARN_INLINE inline __attribute__((always_inline))

// High-quality interior. Raw rows are read in place as 16-bit words, one per
// column pair: the low byte is the even column, the high byte the odd one, so
// every rule reads its neighbours at fixed word offsets and needs no staging.
// Greens live in a ring of three full-resolution rows (site greens computed,
// the other columns the raw greens), which is also the green output. A row's
// red and blue are computed and written as BGR in the same step, so a picture
// row is written once.
//
// The rules are written once over a "lanes" type: 16 pairs in 16-bit vector
// lanes (every intermediate fits: |terms| <= 4*255), or one pair in ints for
// frames too narrow for a vector step.
typedef std::uint16_t W16 __attribute__((vector_size(32)));
typedef std::int16_t V16 __attribute__((vector_size(32)));
typedef std::uint8_t B32 __attribute__((vector_size(32)));
constexpr int kVectorPairs = 16;

struct PairLanes {
    using W = unsigned;
    using V = int;
    static constexpr int kPairs = 1;
    static TARN_INLINE W ld(const u8* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
    static TARN_INLINE void st(u8* p, W w) {
        p[0] = static_cast<u8>(w);
        p[1] = static_cast<u8>(w >> 8);
    }
    static TARN_INLINE W clampByte(V v) { return static_cast<W>(clamp255(v)); }
    static TARN_INLINE V byteAt(const u8* p) { return p[0]; }
    template <int RO, int BO>
    static TARN_INLINE void emit(W red, W green, W blue, u8* o) {
        o[RO] = static_cast<u8>(red);
        o[1] = static_cast<u8>(green);
        o[BO] = static_cast<u8>(blue);
        o[3 + RO] = static_cast<u8>(red >> 8);
        o[4] = static_cast<u8>(green >> 8);
        o[3 + BO] = static_cast<u8>(blue >> 8);
    }
};

// Shuffle: the target has byte shuffles (SSE2 alone lowers them byte by byte,
// slower than plain stores).
template <bool Shuffle>
struct VectorLanes {
    using W = W16;
    using V = V16;
    static constexpr int kPairs = kVectorPairs;
    static TARN_INLINE W ld(const u8* p) {
        W w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static TARN_INLINE void st(u8* p, W w) { std::memcpy(p, &w, sizeof w); }
    static TARN_INLINE W clampByte(V v) {
        v = v < 0 ? V{} : v;
        v = v > 255 ? V{} + 255 : v;
        return (W)v;
    }
    // The bytes p[0], p[2], ... in 16-bit lanes. Odd columns are read this
    // way (an and, not a shift: shifts share the ports of the byte shuffles);
    // the load ends one byte past the last byte used.
    static TARN_INLINE V byteAt(const u8* p) { return (V)(ld(p) & 0xFF); }
    // Three planes of 32 pixels into 96 BGR bytes with in-lane byte shuffles:
    // each 16-byte lane of a plane is rotated so that its bytes for the three
    // 16-byte output blocks sit where those blocks want them, then blends pick
    // per position and 128-bit halves are paired up.
    template <int RO, int BO>
    static TARN_INLINE void emit(W red, W green, W blue, u8* o) {
        if constexpr (!Shuffle) {
            for (int i = 0; i < kPairs; ++i) PairLanes::emit<RO, BO>(red[i], green[i], blue[i], o + 6 * i);
            return;
        }
        const B32 c0 = (B32)(RO == 0 ? red : blue);
        const B32 c1 = (B32)green;
        const B32 c2 = (B32)(RO == 0 ? blue : red);
        const B32 a = __builtin_shufflevector(c0, c0, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 27, 22,
                                              17, 28, 23, 18, 29, 24, 19, 30, 25, 20, 31, 26, 21);
        const B32 b = __builtin_shufflevector(c1, c1, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 21, 16, 27,
                                              22, 17, 28, 23, 18, 29, 24, 19, 30, 25, 20, 31, 26);
        const B32 c = __builtin_shufflevector(c2, c2, 10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 26, 21, 16,
                                              27, 22, 17, 28, 23, 18, 29, 24, 19, 30, 25, 20, 31);
        // Position j of a block takes channel (j + block) mod 3.
#define TARN_BLEND(x, y, z)                                                                                            \
    __builtin_shufflevector(__builtin_shufflevector(x, y, 0, 33, 2, 3, 36, 5, 6, 39, 8, 9, 42, 11, 12, 45, 14, 15, 16, \
                                                    49, 18, 19, 52, 21, 22, 55, 24, 25, 58, 27, 28, 61, 30, 31),       \
                            z, 0, 1, 34, 3, 4, 37, 6, 7, 40, 9, 10, 43, 12, 13, 46, 15, 16, 17, 50, 19, 20, 53, 22,    \
                            23, 56, 25, 26, 59, 28, 29, 62, 31)
        const B32 p0 = TARN_BLEND(a, b, c), p1 = TARN_BLEND(b, c, a), p2 = TARN_BLEND(c, a, b);
#undef TARN_BLEND
        const B32 o0 = __builtin_shufflevector(p0, p1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 32, 33, 34,
                                               35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47);
        const B32 o1 = __builtin_shufflevector(p2, p0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 48, 49, 50,
                                               51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);
        const B32 o2 = __builtin_shufflevector(p1, p2, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                               48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);
        std::memcpy(o, &o0, sizeof o0);
        std::memcpy(o + 32, &o1, sizeof o1);
        std::memcpy(o + 64, &o2, sizeof o2);
    }
};

template <class L>
TARN_INLINE typename L::V even(typename L::W w) {
    return (typename L::V)(w & 0xFF);
}
template <class V>
TARN_INLINE V absv(V v) {
    return v < 0 ? -v : v;
}

// Site greens of interior row y for the pairs at r0 (raw row y; rm1 .. rp2
// the rows y-1 .. y+2 at the same pair) into the green row at g. Red sites
// (even rows, even columns) divide the directional terms toward zero, blue
// sites (odd rows, odd columns) round them down.
template <class L, bool EvenRow>
TARN_INLINE void greens(const u8* r0, const u8* rm1, const u8* rp1, const u8* rm2, const u8* rp2, u8* g) {
    using V = typename L::V;
    using W = typename L::W;
    const W w = L::ld(r0);
    V X, left, right, a, b, m1, p1, m2, p2;
    if constexpr (EvenRow) {
        X = even<L>(w), left = L::byteAt(r0 - 2), right = L::byteAt(r0 + 2);
        a = L::byteAt(r0 - 1), b = L::byteAt(r0 + 1);
        m1 = L::byteAt(rm1), p1 = L::byteAt(rp1), m2 = L::byteAt(rm2), p2 = L::byteAt(rp2);
    } else {
        // The last vector load of r0 + 3 ends in the next raw row (y < h-2).
        X = L::byteAt(r0 + 1), left = L::byteAt(r0 - 1), right = L::byteAt(r0 + 3);
        a = even<L>(w), b = L::byteAt(r0 + 2);
        m1 = L::byteAt(rm1 + 1), p1 = L::byteAt(rp1 + 1), m2 = L::byteAt(rm2 + 1), p2 = L::byteAt(rp2 + 1);
    }
    const V h1 = 2 * X - left - right, v1 = 2 * X - m2 - p2;
    const V hg = a + b, vg = m1 + p1;
    const V dH = absv(h1) + absv(a - b), dV = absv(v1) + absv(m1 - p1);
    const V gh = (EvenRow ? h1 / 4 : h1 >> 2) + (hg >> 1);
    const V gv = (EvenRow ? v1 / 4 : v1 >> 2) + (vg >> 1);
    const V ge = (h1 + v1) / 8 + ((hg + vg) >> 2);
    const W site = L::clampByte(dH < dV ? gh : (dV < dH ? gv : ge));
    L::st(g, EvenRow ? (site | (w & 0xFF00)) : ((w & 0xFF) | (site << 8)));
}

// The diagonal rule at a site: G its green, s* the raw and g* the green
// diagonal neighbours.
template <class V>
TARN_INLINE V diagonal(V G, V sNW, V sNE, V sSW, V sSE, V gNW, V gNE, V gSW, V gSE) {
    const V c1 = 2 * G - gNW - gSE, c2 = 2 * G - gNE - gSW;
    const V d1 = absv(sNW - sSE) + absv(c1), d2 = absv(sNE - sSW) + absv(c2);
    const V v1 = ((sNW + sSE) >> 1) + (c1 >> 1);
    const V v2 = ((sNE + sSW) >> 1) + (c2 >> 1);
    const V ve = ((c1 + c2) >> 2) + ((sNW + sSE + sNE + sSW) >> 2);
    return d1 < d2 ? v1 : (d2 < d1 ? v2 : ve);
}

// Red and blue of interior row c for the pairs at s0 (raw rows c-1, c, c+1
// at sm, s0, sp; green rows at gm, g0, gp), written as BGR pixels at o.
template <class L, int RO, int BO, bool EvenRow>
TARN_INLINE void redBlue(const u8* sm, const u8* s0, const u8* sp, const u8* gm, const u8* g0, const u8* gp, u8* o) {
    using V = typename L::V;
    using W = typename L::W;
    const W G0 = L::ld(g0), w0 = L::ld(s0);
    W red, blue;
    if constexpr (EvenRow) {
        // Red site at the even column, green at the odd one; the diagonal
        // neighbours are odd columns of pairs k-1 and k.
        const V sNE = L::byteAt(sm + 1), sSE = L::byteAt(sp + 1), gNE = L::byteAt(gm + 1), gSE = L::byteAt(gp + 1);
        const V diag = diagonal<V>(even<L>(G0), L::byteAt(sm - 1), sNE, L::byteAt(sp - 1), sSE, L::byteAt(gm - 1), gNE,
                                   L::byteAt(gp - 1), gSE);
        const V gg = L::byteAt(g0 + 1);
        const W G0r = L::ld(g0 + 2), w0r = L::ld(s0 + 2);
        const V vert = ((2 * gg - gNE - gSE) >> 2) + ((sNE + sSE) >> 1);
        const V horz = ((2 * gg - even<L>(G0) - even<L>(G0r)) >> 2) + ((even<L>(w0) + even<L>(w0r)) >> 1);
        red = (w0 & 0xFF) | (L::clampByte(horz) << 8);
        blue = L::clampByte(diag) | (L::clampByte(vert) << 8);
    } else {
        // Green at the even column, blue site at the odd one; the diagonal
        // neighbours are even columns of pairs k and k+1.
        const W wm = L::ld(sm), wmr = L::ld(sm + 2), wp = L::ld(sp), wpr = L::ld(sp + 2);
        const W hm = L::ld(gm), hmr = L::ld(gm + 2), hp = L::ld(gp), hpr = L::ld(gp + 2);
        const V sNW = even<L>(wm), sSW = even<L>(wp), gNW = even<L>(hm), gSW = even<L>(hp);
        const V diag =
            diagonal<V>(L::byteAt(g0 + 1), sNW, even<L>(wmr), sSW, even<L>(wpr), gNW, even<L>(hmr), gSW, even<L>(hpr));
        const V gg = even<L>(G0);
        const V vert = ((2 * gg - gNW - gSW) >> 2) + ((sNW + sSW) >> 1);
        const V horz =
            ((2 * gg - L::byteAt(g0 - 1) - L::byteAt(g0 + 1)) >> 2) + ((L::byteAt(s0 - 1) + L::byteAt(s0 + 1)) >> 1);
        red = L::clampByte(vert) | (L::clampByte(diag) << 8);
        blue = L::clampByte(horz) | (w0 & 0xFF00);
    }
    L::template emit<RO, BO>(red, G0, blue, o);
}

// Interior pairs are 1 .. n-2 of the even part w x h (n = w/2); raw rows are
// rs bytes apart; out rows are picture rows.
struct HqFrame {
    const u8* raw;
    std::ptrdiff_t rs;
    int w, h, n;
    OutRows out;

    const u8* rawRow(int y) const { return raw + rs * y; }
    int s(int y, int x) const { return rawRow(y)[x]; }

    // Edge band pixel: colours of its own 2 x 2 block, green from its own row.
    template <int RO, int BO>
    void bandPixel(int y, int x, bool blueException) const {
        const int j2 = y & ~1, k2 = x & ~1;
        u8* o = out.row(y) + 3 * x;
        o[RO] = static_cast<u8>(s(j2, k2));
        o[BO] = static_cast<u8>(blueException ? s(h - 3, k2 + 1) : s(j2 + 1, k2 + 1));
        o[1] = static_cast<u8>((y & 1) == 0 ? s(y, k2 + 1) : s(y, k2));
    }
    template <int RO, int BO>
    void bandColumns(int y) const {
        for (int c : {0, 1, w - 2, w - 1})
            if (c >= 0 && c < w) bandPixel<RO, BO>(y, c, false);
    }
};

// Pairs [lo, hi) in vector steps, the last step shifted back to end at hi
// (it recomputes equal values); ranges shorter than a step go pair by pair.
#define TARN_FOR_PAIRS(lo, hi, k, VEC, ONE)                      \
    if ((hi) - (lo) >= kVectorPairs) {                           \
        int k = (lo);                                            \
        for (; k + kVectorPairs <= (hi); k += kVectorPairs) VEC; \
        if (k < (hi)) {                                          \
            k = (hi)-kVectorPairs;                               \
            VEC;                                                 \
        }                                                        \
    } else                                                       \
        for (int k = (lo); k < (hi); ++k) ONE

// Column strip of interior pairs [ka, kb). Green rows hold pairs
// [ka-1, kb+1): ring byte 2*(k - ka + 1) is column 2k.
constexpr int kStripPairs = 1024;
constexpr int kRingBytes = 2 * (kStripPairs + 2);

template <bool Shuffle, bool EvenRow>
TARN_INLINE void greenRowSites(const HqFrame& f, int y, int lo, int hi, u8* g, int ka) {
    const u8 *r0 = f.rawRow(y), *rm1 = f.rawRow(y - 1), *rp1 = f.rawRow(y + 1), *rm2 = f.rawRow(y - 2),
             *rp2 = f.rawRow(y + 2);
#define TARN_GREENS(L, k) \
    greens<L, EvenRow>(r0 + 2 * k, rm1 + 2 * k, rp1 + 2 * k, rm2 + 2 * k, rp2 + 2 * k, g + 2 * (k - ka + 1))
    TARN_FOR_PAIRS(lo, hi, k, TARN_GREENS(VectorLanes<Shuffle>, k), TARN_GREENS(PairLanes, k));
#undef TARN_GREENS
}

template <bool Shuffle>
TARN_INLINE void greenRow(const HqFrame& f, int y, int ka, int kb, u8* g) {
    const u8* r = f.rawRow(y);
    // Edge-band rows and pairs: the green of the pixel's own row in its block
    // (even rows: the odd column; odd rows: the even column) for both pixels.
    const int bandByte = (y & 1) == 0 ? 1 : 0;
    auto bandPair = [&](int k) { g[2 * (k - ka + 1)] = g[2 * (k - ka + 1) + 1] = r[2 * k + bandByte]; };
    if (y == 1 || y == f.h - 2) {
        for (int k = ka - 1; k <= kb; ++k) bandPair(k);
        return;
    }
    const int lo = ka - 1 < 1 ? 1 : ka - 1, hi = kb + 1 > f.n - 1 ? f.n - 1 : kb + 1;
    if ((y & 1) == 0)
        greenRowSites<Shuffle, true>(f, y, lo, hi, g, ka);
    else
        greenRowSites<Shuffle, false>(f, y, lo, hi, g, ka);
    if (ka - 1 == 0) bandPair(0);
    if (kb + 1 == f.n) bandPair(f.n - 1);
}

template <bool Shuffle, int RO, int BO, bool EvenRow>
TARN_INLINE void redBlueRow(const HqFrame& f, int c, int ka, int kb, const u8* gm, const u8* g0, const u8* gp) {
    const u8 *sm = f.rawRow(c - 1), *s0 = f.rawRow(c), *sp = f.rawRow(c + 1);
    u8* o = f.out.row(c);
#define TARN_RB(L, k)                                                                                             \
    redBlue<L, RO, BO, EvenRow>(sm + 2 * k, s0 + 2 * k, sp + 2 * k, gm + 2 * (k - ka + 1), g0 + 2 * (k - ka + 1), \
                                gp + 2 * (k - ka + 1), o + 6 * k)
    TARN_FOR_PAIRS(ka, kb, k, TARN_RB(VectorLanes<Shuffle>, k), TARN_RB(PairLanes, k));
#undef TARN_RB
}

template <bool Shuffle, int RO, int BO>
TARN_INLINE void interiorStrip(const HqFrame& f, int ka, int kb, u8 (*ring)[kRingBytes]) {
    greenRow<Shuffle>(f, 1, ka, kb, ring[1]);
    greenRow<Shuffle>(f, 2, ka, kb, ring[2]);
    for (int c = 2; c <= f.h - 3; ++c) {
        greenRow<Shuffle>(f, c + 1, ka, kb, ring[(c + 1) % 3]);
        const u8 *gm = ring[(c + 2) % 3], *g0 = ring[c % 3], *gp = ring[(c + 1) % 3];
        if ((c & 1) == 0)
            redBlueRow<Shuffle, RO, BO, true>(f, c, ka, kb, gm, g0, gp);
        else
            redBlueRow<Shuffle, RO, BO, false>(f, c, ka, kb, gm, g0, gp);
        // The edge columns of this row while its bytes are still cached.
        if (ka == 1) {
            f.bandPixel<RO, BO>(c, 0, false);
            f.bandPixel<RO, BO>(c, 1, false);
        }
        if (kb == f.n - 1) {
            f.bandPixel<RO, BO>(c, f.w - 2, false);
            f.bandPixel<RO, BO>(c, f.w - 1, false);
        }
    }
}

// Band rows 0, 1, h-2, h-1 (their edge columns included: the column fill
// gives them the same values), then the interior rows with their edge columns.
template <bool Shuffle, int RO, int BO>
TARN_INLINE void highQualityEven(const HqFrame& f) {
    for (int r : {0, 1, f.h - 2, f.h - 1}) {
        if (r < 0 || r >= f.h) continue;
        const bool exceptionRow = r == f.h - 2 && f.h >= 4;
        for (int x = 0; x < f.w; ++x) f.bandPixel<RO, BO>(r, x, exceptionRow && x >= 2 && x <= f.w - 3);
    }
    if (f.w < 6 || f.h < 6) {
        for (int y = 2; y <= f.h - 3; ++y) f.bandColumns<RO, BO>(y);
        return;
    }
    alignas(32) u8 ring[3][kRingBytes];
    for (int ka = 1; ka < f.n - 1; ka += kStripPairs) {
        const int kb = ka + kStripPairs < f.n - 1 ? ka + kStripPairs : f.n - 1;
        // A short last strip overlaps its neighbour so it still takes vector
        // steps; the overlap is recomputed to equal values.
        const int a = kb - ka < kVectorPairs && f.n - 2 >= kVectorPairs ? kb - kVectorPairs : ka;
        interiorStrip<Shuffle, RO, BO>(f, a, kb, ring);
    }
}

template <int RO, int BO>
__attribute__((target("avx2"))) void highQualityAvx2(const HqFrame& f) {
    highQualityEven<true, RO, BO>(f);
}
template <int RO, int BO>
void highQualityPortable(const HqFrame& f) {
    highQualityEven<false, RO, BO>(f);
}

template <int RO, int BO>
void highQualityImpl(const u8* raw, int w, int h, u8* rgb, RowOrder order) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const int ew = w & ~1, eh = h & ~1;
    const OutRows out = outRows(rgb, w, order, h);
    const HqFrame f{raw, w, ew, eh, ew / 2, out};
    if (avx2)
        highQualityAvx2<RO, BO>(f);
    else
        highQualityPortable<RO, BO>(f);
    if (ew != w)
        for (int y = 0; y < eh; ++y) std::memcpy(out.row(y) + 3 * (w - 1), out.row(y) + 3 * (w - 2), 3);
    if (eh != h) std::memcpy(out.row(h - 1), out.row(h - 2), std::size_t{3} * std::size_t(w));
}

bool tooSmall(int width, int height, u8* rgb) {
    if (width >= 2 && height >= 2) return false;
    if (width > 0 && height > 0) std::memset(rgb, 0, std::size_t{3} * std::size_t(width) * std::size_t(height));
    return true;
}

}  // namespace

int demosaicFast(const u8* raw, int width, int height, u8* rgb, ColourPhase phase, RowOrder order) {
    if (raw == nullptr || rgb == nullptr) return 2;
    if (tooSmall(width, height, rgb)) return 0;
    if (phase == ColourPhase::RedFirst)
        fastImpl<2, 0>(raw, width, height, rgb, order);
    else
        fastImpl<0, 2>(raw, width, height, rgb, order);
    return 0;
}

int demosaicHighQuality(const u8* raw, int width, int height, u8* rgb, ColourPhase phase, RowOrder order) {
    if (raw == nullptr || rgb == nullptr) return 2;
    if (tooSmall(width, height, rgb)) return 0;
    if (phase == ColourPhase::RedFirst)
        highQualityImpl<2, 0>(raw, width, height, rgb, order);
    else
        highQualityImpl<0, 2>(raw, width, height, rgb, order);
    return 0;
}

}  // namespace tarn::imaging
