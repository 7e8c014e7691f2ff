// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/demosaic.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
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

// High-quality conversion on the even part ew x eh of a mosaic whose rows are
// rawStride bytes apart; out rows are picture rows.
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

    // Greens (and the raw colour) of one interior row.
    void greens(int y) const {
        const u8* r0 = raw + rs * y;
        const u8* rm1 = r0 - rs;
        const u8* rp1 = r0 + rs;
        const u8* rm2 = r0 - 2 * rs;
        const u8* rp2 = r0 + 2 * rs;
        u8* o = out.row(y);
        const bool evenRow = (y & 1) == 0;
        // Sites that need a green: even columns of even rows (red), odd
        // columns of odd rows (blue). The others are greens already.
        const int first = evenRow ? 2 : 3;
        const int siteOff = evenRow ? RO : BO;
        // Candidates are all computed and then selected, so the direction
        // test costs no mispredicted branch.
        for (int x = 2; x <= w - 3; ++x) o[3 * x + 1] = r0[x];
        for (int x = first; x <= w - 3; x += 2) {
            const int X = r0[x];
            const int h1 = 2 * X - r0[x - 2] - r0[x + 2];
            const int v1 = 2 * X - rm2[x] - rp2[x];
            const int hg = r0[x - 1] + r0[x + 1];
            const int vg = rm1[x] + rp1[x];
            const int dH = iabs(h1) + iabs(r0[x - 1] - r0[x + 1]);
            const int dV = iabs(v1) + iabs(rm1[x] - rp1[x]);
            const int gh = (evenRow ? h1 / 4 : h1 >> 2) + (hg >> 1);
            const int gv = (evenRow ? v1 / 4 : v1 >> 2) + (vg >> 1);
            const int ge = (h1 + v1) / 8 + ((hg + vg) >> 2);
            const int g = dH < dV ? gh : (dV < dH ? gv : ge);
            o[3 * x + 1] = static_cast<u8>(clamp255(g));
            o[3 * x + siteOff] = static_cast<u8>(X);
        }
    }

    // Red and blue of one interior row, from raw samples and stored greens.
    void redBlue(int y) const {
        const u8* r0 = raw + rs * y;
        const u8* rm1 = r0 - rs;
        const u8* rp1 = r0 + rs;
        u8* o = out.row(y);
        const u8* om = out.row(y - 1);
        const u8* op = out.row(y + 1);
        const bool evenRow = (y & 1) == 0;
        const int siteFirst = evenRow ? 2 : 3;
        const int siteOut = evenRow ? BO : RO;
        for (int x = siteFirst; x <= w - 3; x += 2) {
            const int G = o[3 * x + 1];
            const int gNW = om[3 * (x - 1) + 1], gSE = op[3 * (x + 1) + 1];
            const int gNE = om[3 * (x + 1) + 1], gSW = op[3 * (x - 1) + 1];
            const int sNW = rm1[x - 1], sSE = rp1[x + 1], sNE = rm1[x + 1], sSW = rp1[x - 1];
            const int c1 = 2 * G - gNW - gSE, c2 = 2 * G - gNE - gSW;
            const int d1 = iabs(sNW - sSE) + iabs(c1);
            const int d2 = iabs(sNE - sSW) + iabs(c2);
            const int v1 = ((sNW + sSE) >> 1) + (c1 >> 1);
            const int v2 = ((sNE + sSW) >> 1) + (c2 >> 1);
            const int ve = ((c1 + c2) >> 2) + ((sNW + sSE + sNE + sSW) >> 2);
            o[3 * x + siteOut] = static_cast<u8>(clamp255(d1 < d2 ? v1 : (d2 < d1 ? v2 : ve)));
        }
        // Green sites: even rows have blue above and below, odd rows red.
        const int vertOut = evenRow ? BO : RO;
        const int horzOut = evenRow ? RO : BO;
        for (int x = 5 - siteFirst; x <= w - 3; x += 2) {
            const int G = o[3 * x + 1];
            const int vert = ((2 * G - om[3 * x + 1] - op[3 * x + 1]) >> 2) + ((rm1[x] + rp1[x]) >> 1);
            const int horz = ((2 * G - o[3 * (x - 1) + 1] - o[3 * (x + 1) + 1]) >> 2) + ((r0[x - 1] + r0[x + 1]) >> 1);
            o[3 * x + vertOut] = static_cast<u8>(clamp255(vert));
            o[3 * x + horzOut] = static_cast<u8>(clamp255(horz));
        }
    }

    void run() const {
        band();
        if (w < 6 || h < 6) return;
        greens(2);
        for (int y = 2; y <= h - 3; ++y) {
            if (y + 1 <= h - 3) greens(y + 1);
            redBlue(y);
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
