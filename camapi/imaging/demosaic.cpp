// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
// The 32-byte vectors below only live inside inlined code.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "imaging/demosaic.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include "imaging/target_clones.h"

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

#define TARN_HQ_CLONES TARN_CLONES("avx2", "default")
#define TARN_INLINE inline __attribute__((always_inline))

// High-quality interior, worked on column strips of the even part. Each raw
// row is split once into its even-column and odd-column samples, so every
// rule below reads neighbours at fixed plane offsets and the loops vectorise.
// Only one green plane per row has to be computed: the sites (red on even
// rows, blue on odd rows); the other columns are greens already.
//
// In plane terms a row has a site plane C (even columns on even rows, odd
// columns on odd rows), the other plane A, and the site's two horizontal A
// neighbours sit at k+D and k+D+1 (D = -1 on even rows, 0 on odd rows).
constexpr int kStripPairs = 512;

// Sixteen plane entries per operation in 16-bit lanes (every intermediate
// fits: |terms| <= 4*255), through GCC's generic vectors; scalar loops finish
// the last few entries with the same rules.
constexpr int kLanes = 16;
typedef std::int16_t V16 __attribute__((vector_size(32)));
typedef std::uint8_t B16 __attribute__((vector_size(16)));

TARN_INLINE V16 ld(const u8* p) {
    B16 b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, V16);
}
TARN_INLINE void st(u8* p, V16 v) {
    v = v < 0 ? V16{} : v;
    v = v > 255 ? V16{} + 255 : v;
    const B16 b = __builtin_convertvector(v, B16);
    std::memcpy(p, &b, sizeof b);
}
TARN_INLINE V16 vabs(V16 v) { return v < 0 ? -v : v; }
constexpr int kPad = 2;  // plane entries kept left of a strip
constexpr int kPlane = kStripPairs + 2 * kPad;

struct RawPlanes {
    u8 even[kPlane], odd[kPlane];
};

// Site greens of an interior row, local plane indices [lo, hi); D as above,
// floorDiv selects the blue-site (floor) form of the directional terms.
template <int D, bool FloorDiv>
TARN_INLINE void siteGreens(const u8* __restrict c0, const u8* __restrict a0, const u8* __restrict cm1,
                            const u8* __restrict cp1, const u8* __restrict cm2, const u8* __restrict cp2,
                            u8* __restrict sg, int lo, int hi) {
    int k = lo;
    for (; k + kLanes <= hi; k += kLanes) {
        const V16 X = ld(c0 + k);
        const V16 a = ld(a0 + k + D), b = ld(a0 + k + D + 1);
        const V16 m1 = ld(cm1 + k), p1 = ld(cp1 + k);
        const V16 h1 = 2 * X - ld(c0 + k - 1) - ld(c0 + k + 1);
        const V16 v1 = 2 * X - ld(cm2 + k) - ld(cp2 + k);
        const V16 hg = a + b, vg = m1 + p1;
        const V16 dH = vabs(h1) + vabs(a - b);
        const V16 dV = vabs(v1) + vabs(m1 - p1);
        const V16 gh = (FloorDiv ? h1 >> 2 : h1 / 4) + (hg >> 1);
        const V16 gv = (FloorDiv ? v1 >> 2 : v1 / 4) + (vg >> 1);
        const V16 ge = (h1 + v1) / 8 + ((hg + vg) >> 2);
        st(sg + k, dH < dV ? gh : (dV < dH ? gv : ge));
    }
    for (; k < hi; ++k) {
        const int X = c0[k];
        const int a = a0[k + D], b = a0[k + D + 1];
        const int h1 = 2 * X - c0[k - 1] - c0[k + 1];
        const int v1 = 2 * X - cm2[k] - cp2[k];
        const int hg = a + b, vg = cm1[k] + cp1[k];
        const int dH = iabs(h1) + iabs(a - b);
        const int dV = iabs(v1) + iabs(cm1[k] - cp1[k]);
        const int gh = (FloorDiv ? h1 >> 2 : h1 / 4) + (hg >> 1);
        const int gv = (FloorDiv ? v1 >> 2 : v1 / 4) + (vg >> 1);
        const int ge = (h1 + v1) / 8 + ((hg + vg) >> 2);
        const int g = dH < dV ? gh : (dV < dH ? gv : ge);
        sg[k] = static_cast<u8>(clamp255(g));
    }
}

struct RowOut {
    u8 diag[kPlane], horz[kPlane], vert[kPlane];
};

// Red and blue of an interior row at local indices [lo, hi): the diagonal
// rule at the sites, the vertical and horizontal rules at the greens.
template <int D>
TARN_INLINE void redBlue(const u8* __restrict c0, const u8* __restrict a0, const u8* __restrict am1,
                         const u8* __restrict ap1, const u8* __restrict sg0, const u8* __restrict sgm,
                         const u8* __restrict sgp, RowOut& o, int lo, int hi) {
    int k = lo;
    for (; k + kLanes <= hi; k += kLanes) {
        const V16 G = ld(sg0 + k);
        const V16 sNW = ld(am1 + k + D), sSE = ld(ap1 + k + D + 1), sNE = ld(am1 + k + D + 1), sSW = ld(ap1 + k + D);
        const V16 c1 = 2 * G - ld(sgm + k + D) - ld(sgp + k + D + 1);
        const V16 c2 = 2 * G - ld(sgm + k + D + 1) - ld(sgp + k + D);
        const V16 d1 = vabs(sNW - sSE) + vabs(c1);
        const V16 d2 = vabs(sNE - sSW) + vabs(c2);
        const V16 v1 = ((sNW + sSE) >> 1) + (c1 >> 1);
        const V16 v2 = ((sNE + sSW) >> 1) + (c2 >> 1);
        const V16 ve = ((c1 + c2) >> 2) + ((sNW + sSE + sNE + sSW) >> 2);
        st(o.diag + k, d1 < d2 ? v1 : (d2 < d1 ? v2 : ve));
    }
    for (; k < hi; ++k) {
        const int G = sg0[k];
        const int sNW = am1[k + D], sSE = ap1[k + D + 1], sNE = am1[k + D + 1], sSW = ap1[k + D];
        const int c1 = 2 * G - sgm[k + D] - sgp[k + D + 1];
        const int c2 = 2 * G - sgm[k + D + 1] - sgp[k + D];
        const int d1 = iabs(sNW - sSE) + iabs(c1);
        const int d2 = iabs(sNE - sSW) + iabs(c2);
        const int v1 = ((sNW + sSE) >> 1) + (c1 >> 1);
        const int v2 = ((sNE + sSW) >> 1) + (c2 >> 1);
        const int ve = ((c1 + c2) >> 2) + ((sNW + sSE + sNE + sSW) >> 2);
        o.diag[k] = static_cast<u8>(clamp255(d1 < d2 ? v1 : (d2 < d1 ? v2 : ve)));
    }
    for (k = lo; k + kLanes <= hi; k += kLanes) {
        const V16 G = ld(a0 + k);
        st(o.vert + k, ((2 * G - ld(sgm + k) - ld(sgp + k)) >> 2) + ((ld(am1 + k) + ld(ap1 + k)) >> 1));
        st(o.horz + k, ((2 * G - ld(sg0 + k - D - 1) - ld(sg0 + k - D)) >> 2) +
                           ((ld(c0 + k - D - 1) + ld(c0 + k - D)) >> 1));
    }
    for (; k < hi; ++k) {
        const int G = a0[k];
        const int vert = ((2 * G - sgm[k] - sgp[k]) >> 2) + ((am1[k] + ap1[k]) >> 1);
        const int horz = ((2 * G - sg0[k - D - 1] - sg0[k - D]) >> 2) + ((c0[k - D - 1] + c0[k - D]) >> 1);
        o.vert[k] = static_cast<u8>(clamp255(vert));
        o.horz[k] = static_cast<u8>(clamp255(horz));
    }
}

// Pixel pairs (even column first) of an interior row into the BGR row, via
// planar red, green and blue: pair-wise planar stores and a three-byte
// interleave both vectorise, a six-byte store group does not. SC/OC: byte
// offsets of the site colour (red on even rows, blue on odd rows) and of the
// other one; SiteFirst: the site is the even column.
template <int SC, int OC, bool SiteFirst>
TARN_INLINE void interleave(const u8* __restrict c0, const u8* __restrict a0, const u8* __restrict sg0,
                            const RowOut& o, int lo, int hi, u8* __restrict out) {
    constexpr int S = SiteFirst ? 0 : 1, N = SiteFirst ? 1 : 0;
    alignas(32) u8 sc[2 * kStripPairs], gr[2 * kStripPairs], oc[2 * kStripPairs];
    const int n = hi - lo;
    const u8* __restrict c = c0 + lo;
    const u8* __restrict a = a0 + lo;
    const u8* __restrict g = sg0 + lo;
    const u8* __restrict di = o.diag + lo;
    const u8* __restrict ho = o.horz + lo;
    const u8* __restrict ve = o.vert + lo;
    for (int i = 0; i < n; ++i) {
        sc[2 * i + S] = c[i];
        sc[2 * i + N] = ho[i];
        gr[2 * i + S] = g[i];
        gr[2 * i + N] = a[i];
        oc[2 * i + S] = di[i];
        oc[2 * i + N] = ve[i];
    }
    for (int i = 0; i < 2 * n; ++i) {
        out[3 * i + SC] = sc[i];
        out[3 * i + 1] = gr[i];
        out[3 * i + OC] = oc[i];
    }
}

// Site greens of row y into plane g; band rows as neighbours: row 1's greens
// are its even samples everywhere, row h-2's its odd samples.
struct StripGeometry {
    int h, n, ka, kb, il, ih;
};

TARN_INLINE void rowGreens(const RawPlanes* rp, u8* __restrict g, int y, const StripGeometry& sgeo) {
    const RawPlanes &p0 = rp[y % 5], &pm1 = rp[(y + 4) % 5], &pp1 = rp[(y + 1) % 5];
    const RawPlanes &pm2 = rp[(y + 3) % 5], &pp2 = rp[(y + 2) % 5];
    const int il = sgeo.il, ih = sgeo.ih;
    if (y == 1 || y == sgeo.h - 2) {
        const u8* from = y == 1 ? p0.even : p0.odd;
        for (int i = il - 1; i <= ih; ++i) g[i] = from[i];
        return;
    }
    const int lo = sgeo.ka - 1 < 1 ? il : il - 1;
    const int hi = sgeo.kb > sgeo.n - 2 ? ih : ih + 1;
    const u8* other = (y & 1) == 0 ? p0.odd : p0.even;
    if ((y & 1) == 0)
        siteGreens<-1, false>(p0.even, p0.odd, pm1.even, pp1.even, pm2.even, pp2.even, g, lo, hi);
    else
        siteGreens<0, true>(p0.odd, p0.even, pm1.odd, pp1.odd, pm2.odd, pp2.odd, g, lo, hi);
    if (lo == il) g[il - 1] = other[il - 1];
    if (hi == ih) g[ih] = other[ih];
}

TARN_INLINE void loadRawRow(const u8* __restrict r, RawPlanes& p, int ka, int rawLo, int rawHi) {
    u8* __restrict pe = p.even + kPad - ka;
    u8* __restrict po = p.odd + kPad - ka;
    for (int k = rawLo; k < rawHi; ++k) {
        pe[k] = r[2 * k];
        po[k] = r[2 * k + 1];
    }
}

// Greens of row c+1, then red and blue of row c into the picture row o.
template <int RO, int BO>
TARN_INLINE void convertRow(const RawPlanes* rp, u8 (*sg)[kPlane], RowOut& ro, const StripGeometry& geo, int c,
                            u8* o) {
    rowGreens(rp, sg[(c + 1) % 3], c + 1, geo);
    const RawPlanes &p0 = rp[c % 5], &pm1 = rp[(c + 4) % 5], &pp1 = rp[(c + 1) % 5];
    const u8 *g0 = sg[c % 3], *gm = sg[(c + 2) % 3], *gp = sg[(c + 1) % 3];
    if ((c & 1) == 0) {
        redBlue<-1>(p0.even, p0.odd, pm1.odd, pp1.odd, g0, gm, gp, ro, geo.il, geo.ih);
        interleave<RO, BO, true>(p0.even, p0.odd, g0, ro, geo.il, geo.ih, o);
    } else {
        redBlue<0>(p0.odd, p0.even, pm1.even, pp1.even, g0, gm, gp, ro, geo.il, geo.ih);
        interleave<BO, RO, false>(p0.odd, p0.even, g0, ro, geo.il, geo.ih, o);
    }
}

template <int RO, int BO>
TARN_HQ_CLONES void interiorStrip(const u8* raw, std::ptrdiff_t rs, int h, int n, int ka, int kb, OutRows out) {
    // Local index i = k - ka + kPad. Raw planes span pairs [ka-2, kb+2) within
    // [0, n); site greens span [ka-1, kb], whose ends may be edge-band greens.
    // Rings: raw rows c-1 .. c+3 and greens of rows c-1 .. c+1 for row c.
    RawPlanes rp[5];
    alignas(32) u8 sg[3][kPlane];
    RowOut ro;
    const int rawLo = ka - 2 < 0 ? 0 : ka - 2;
    const int rawHi = kb + 2 > n ? n : kb + 2;
    const StripGeometry geo{h, n, ka, kb, kPad, kb - ka + kPad};
    for (int y = 0; y <= 4; ++y) loadRawRow(raw + rs * y, rp[y % 5], ka, rawLo, rawHi);
    rowGreens(rp, sg[1], 1, geo);
    rowGreens(rp, sg[2], 2, geo);
    for (int c = 2; c <= h - 3; ++c) {
        if (c + 3 <= h - 1) loadRawRow(raw + rs * (c + 3), rp[(c + 3) % 5], ka, rawLo, rawHi);
        convertRow<RO, BO>(rp, sg, ro, geo, c, out.row(c) + 6 * ka);
    }
}

// High-quality conversion on the even part w x h of a mosaic whose rows are
// rs bytes apart; out rows are picture rows.
template <int RO, int BO>
struct HighQuality {
    const u8* raw;
    std::ptrdiff_t rs;  // raw row stride
    int w, h;           // even part
    OutRows out;

    int s(int y, int x) const { return raw[rs * y + x]; }

    void bandPixel(int y, int x, bool blueException) const {
        const int j2 = y & ~1, k2 = x & ~1;
        u8* o = out.row(y) + 3 * x;
        o[RO] = static_cast<u8>(s(j2, k2));
        o[BO] = static_cast<u8>(blueException ? s(h - 3, k2 + 1) : s(j2 + 1, k2 + 1));
        o[1] = static_cast<u8>((y & 1) == 0 ? s(y, k2 + 1) : s(y, k2));
    }

    void band() const {
        const int rows[4] = {0, 1, h - 2, h - 1};
        for (int r : rows) {
            if (r < 0 || r >= h) continue;
            const bool exceptionRow = (r == h - 2) && h >= 4;
            for (int x = 0; x < w; ++x) bandPixel(r, x, exceptionRow && x >= 2 && x <= w - 3);
        }
        const int cols[4] = {0, 1, w - 2, w - 1};
        for (int y = 0; y < h; ++y)
            for (int c : cols)
                if (c >= 0 && c < w) bandPixel(y, c, false);
    }

    void run() const {
        band();
        if (w < 6 || h < 6) return;
        // Interior pairs are 1 .. n-2 (columns 2 .. w-3).
        const int n = w / 2;
        for (int ka = 1; ka < n - 1; ka += kStripPairs) {
            const int kb = ka + kStripPairs < n - 1 ? ka + kStripPairs : n - 1;
            interiorStrip<RO, BO>(raw, rs, h, n, ka, kb, out);
        }
    }
};

template <int RO, int BO>
void highQualityImpl(const u8* raw, int w, int h, u8* rgb, RowOrder order) {
    const int ew = w & ~1, eh = h & ~1;
    const OutRows out = outRows(rgb, w, order, h);
    HighQuality<RO, BO>{raw, w, ew, eh, out}.run();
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
