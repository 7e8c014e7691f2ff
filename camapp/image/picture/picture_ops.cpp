/*
 * Implements the picture operations. Each reads a source and writes a target that prepare
 * reshapes, reusing its capacity, and copies palette, resolution and selection into. Every 64 rows
 * the loops report progress and test the escape flag of a control picture, usually the source, and
 * return false when it is set, leaving the target partly written. Per-byte changes go through a
 * 256-entry table applied to bytes, or to the palette of a whole indexed picture; an indexed
 * picture without a grey palette is widened to 24 bits first when the change must see real
 * colours. With a selection, only selected pixels change and the rest are copied.
 */
#include "image/picture/picture_ops.h"

#include <algorithm>
#include <cstring>

#include "image/picture/grey_row.h"

namespace tarn::app::ops {
namespace {

// Escape is honoured within this many rows, and progress moves in these steps.
constexpr int kProgressRows = 64;

// Hot rows compiled twice, for the baseline and for AVX2 (where the
// vectoriser does well), chosen once at run time.
#define TARN_ROW_KERNEL(name, params, args, body)                                                                      \
    [[gnu::always_inline]] inline void name##Body params body __attribute__((target("avx2"))) void name##Avx2 params { \
        name##Body args;                                                                                               \
    }                                                                                                                  \
    void name##Plain params { name##Body args; }                                                                       \
    using name##Fn = void(*) params;                                                                                   \
    name##Fn name##Pick() { return __builtin_cpu_supports("avx2") ? name##Avx2 : name##Plain; }

// p points at the last pixel, so output pixel x is source pixel w - 1 - x, its three bytes kept in
// blue, green, red order. Example w = 4: output pixel 0 takes source pixel 3.
TARN_ROW_KERNEL(mirrorRow, (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, int w), (s, d, w), {
    const std::uint8_t* p = s + std::size_t(w - 1) * 3;
    for (int x = 0; x < w; ++x) {
        d[3 * x] = p[-3 * x];
        d[3 * x + 1] = p[-3 * x + 1];
        d[3 * x + 2] = p[-3 * x + 2];
    }
})

// Light's formula itself, in the same 32-bit float steps as lightTable, so
// the result is the table's to the bit.
TARN_ROW_KERNEL(lightRow,
                (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n, float b, float k),
                (s, d, n, b, k), {
                    for (std::size_t i = 0; i < n; ++i) {
                        // The expression matches lightTable step for step, so the fast path and
                        // the table give identical bytes. Example brightness 10, contrast 0 (k =
                        // 1), byte 200: 10 + 72 + 128 = 210. The int conversion truncates toward
                        // zero before clamping.
                        const float v = b + k * float(int(s[i]) - 128) + 128.0f;
                        const int t = static_cast<int>(v);
                        d[i] = static_cast<std::uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
                    }
                })

// Progress and escape, every kProgressRows rows. False to stop.
inline bool tick(const Picture& ctl, int y, int height) {
    // Only rows 0, 64, 128 and so on do any work, keeping the atomics out of most rows.
    if (y % kProgressRows != 0) return true;
    if (ctl.escaped()) return false;
    // The product is taken in 64 bits so y * 100 cannot overflow int. Example h = 1000, y = 640
    // gives 64.
    ctl.setProgress(int(std::int64_t(y) * 100 / height));
    return true;
}

// dst gets src's geometry (at bpp), palette, resolution and selection.
void prepare(const Picture& src, Picture& dst, int bpp) {
    // reshape drops the selection, so it is copied after; if reshape fails, the sizes differ and
    // copySelectionFrom leaves dst without one.
    dst.reshape(src.width(), src.height(), bpp);
    dst.palette() = src.palette();
    dst.setResolution(src.xDpi(), src.yDpi());
    dst.copySelectionFrom(src);
}

void copyAlpha(const Picture& src, Picture& dst) {
    if (!src.hasAlpha()) return;
    dst.setAlphaEnabled(true);
    // Must follow prepare, since reshape clears alpha. Rows have no padding, so one copy moves the
    // whole plane.
    std::memcpy(dst.alphaRow(0), src.alphaRow(0), std::size_t(src.width()) * src.height());
}

// The picture in 24 bits (palette looked up), with alpha and selection.
Picture widened(const Picture& src) {
    // The widened copy keeps the source selection and alpha, so selected-pixel edits can work on
    // real colour values.
    Picture out;
    prepare(src, out, 24);
    const auto& pal = src.palette();
    for (int y = 0; y < src.height(); ++y) {
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < src.width(); ++x, d += 3) {
            const PaletteEntry& e = pal[s[x]];
            d[0] = e.blue;
            d[1] = e.green;
            d[2] = e.red;
        }
    }
    copyAlpha(src, out);
    return out;
}

// Whether a per-byte change of an indexed picture can work on its indices.
bool indicesAreLevels(const Picture& p) { return p.bitsPerPixel() == 8 && p.hasGreyPalette(); }

// dst = table[src] on every byte, or only on selected pixels.
bool mapBytes(const Picture& src, Picture& dst, const std::uint8_t table[256], const Picture& ctl) {
    prepare(src, dst, src.bitsPerPixel());
    copyAlpha(src, dst);
    const int w = src.width(), h = src.height(), bpp = src.bytesPerPixel();
    const std::size_t n = src.stride();
    for (int y = 0; y < h; ++y) {
        if (!tick(ctl, y, h)) return false;
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = dst.row(y);
        if (!src.hasSelection()) {
            for (std::size_t i = 0; i < n; ++i) d[i] = table[s[i]];
            continue;
        }
        const std::uint8_t* m = src.selectionRow(y);
        const PixelRect& box = src.selectionBox();
        // Rows outside the selection box hold no selected pixel and are copied whole.
        if (y < box.top || y > box.bottom) {
            std::memcpy(d, s, n);
            continue;
        }
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) {
                const std::size_t i = std::size_t(x) * bpp + c;
                d[i] = m[x] ? table[s[i]] : s[i];
            }
    }
    return true;
}

// Per-byte change (negative, light) with the indexed rules of the header.
bool mapChannels(const Picture& src, Picture& dst, const std::uint8_t table[256]) {
    // Grey-palette indices equal their levels, so the table can map the indices directly and the
    // result stays indexed.
    if (src.bitsPerPixel() == 24 || (src.hasSelection() && indicesAreLevels(src)))
        return mapBytes(src, dst, table, src);
    // Other indexed pictures with a selection become 24-bit, since only some pixels change and a
    // shared palette entry cannot.
    if (src.hasSelection()) return mapBytes(widened(src), dst, table, src);
    // Indexed, whole picture: the palette changes, the indices stay.
    prepare(src, dst, 8);
    copyAlpha(src, dst);
    // This path has no row loop, so escape is tested once and progress is never reported.
    if (src.escaped()) return false;
    std::memcpy(dst.bits(), src.bits(), src.stride() * src.height());
    for (auto& e : dst.palette()) {
        e.red = table[e.red];
        e.green = table[e.green];
        e.blue = table[e.blue];
    }
    return true;
}

inline std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// 255 - (9 c - sum of the 3 x 3 block) over one row of n bytes of C channels.
template <int C>
void edgeRow(const std::uint8_t* u, const std::uint8_t* m, const std::uint8_t* d, std::uint8_t* out, int w) {
    const int n = w * C;
    auto at = [&](int i, int dx) {
        int j = i + dx * C;
        // Past either end of the row the centre pixel stands in for the missing neighbour.
        if (j < 0 || j >= n) j = i;  // the edge pixel repeats
        return int(u[j]) + int(m[j]) + int(d[j]);
    };
    auto border = [&](int i) {
        const int sum = at(i, -1) + at(i, 0) + at(i, 1);
        out[i] = clampByte(255 - (9 * int(m[i]) - sum));
    };
    // The first and last pixel take the bounds-checked path; for a row of one pixel the first loop
    // covers it and the others run empty.
    for (int i = 0; i < std::min(C, n); ++i) border(i);
    for (int i = C; i < n - C; ++i) {
        const int sum = int(u[i - C]) + int(u[i]) + int(u[i + C]) + int(m[i - C]) + int(m[i]) + int(m[i + C]) +
                        int(d[i - C]) + int(d[i]) + int(d[i + C]);
        const int v = 255 - 9 * int(m[i]) + sum;
        out[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    for (int i = std::max(C, n - C); i < n; ++i) border(i);
}

bool edgeLevels(const Picture& src, Picture& dst, const Picture& ctl) {
    prepare(src, dst, src.bitsPerPixel());
    copyAlpha(src, dst);
    const int w = src.width(), h = src.height(), bpp = src.bytesPerPixel();
    const std::size_t n = src.stride();
    const bool sel = src.hasSelection();
    const PixelRect box = src.selectionBox();
    std::vector<std::uint8_t> line(sel ? n : 0);
    for (int y = 0; y < h; ++y) {
        if (!tick(ctl, y, h)) return false;
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = dst.row(y);
        if (sel && (y < box.top || y > box.bottom)) {
            std::memcpy(d, s, n);
            continue;
        }
        // The top and bottom rows use themselves as the missing row above or below.
        const std::uint8_t* up = src.row(std::max(0, y - 1));
        const std::uint8_t* down = src.row(std::min(h - 1, y + 1));
        // With a selection the row is computed into scratch first, because unselected bytes must
        // keep the source values.
        std::uint8_t* out = sel ? line.data() : d;
        if (bpp == 3)
            edgeRow<3>(up, s, down, out, w);
        else
            edgeRow<1>(up, s, down, out, w);
        if (!sel) continue;
        const std::uint8_t* m = src.selectionRow(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) {
                const std::size_t i = std::size_t(x) * bpp + c;
                d[i] = m[x] ? out[i] : s[i];
            }
    }
    return true;
}

// Contrast -100 gives 0, 0 gives 1, 100 gives 2.
float lightFactor(int contrast) { return static_cast<float>((contrast + 100) * 0.01); }

}  // namespace

void lightTable(int brightness, int contrast, std::uint8_t table[256]) {
    const float k = lightFactor(contrast);
    for (int c = 0; c < 256; ++c) {
        const float v = float(brightness) + k * float(c - 128) + 128.0f;
        // Example brightness 0, contrast 100, byte 200: 2 x 72 + 128 = 272, clamped to 255.
        table[c] = clampByte(static_cast<int>(v));
    }
}

bool flip(const Picture& src, Picture& dst) {
    prepare(src, dst, src.bitsPerPixel());
    const int h = src.height();
    const std::size_t n = src.stride();
    // The new plane is then overwritten row by row.
    if (src.hasAlpha()) dst.setAlphaEnabled(true);
    for (int y = 0; y < h; ++y) {
        if (!tick(src, y, h)) return false;
        // Target row y takes source row h - 1 - y.
        std::memcpy(dst.row(y), src.row(h - 1 - y), n);
        if (src.hasAlpha()) std::memcpy(dst.alphaRow(y), src.alphaRow(h - 1 - y), std::size_t(src.width()));
    }
    return true;
}

bool mirror(const Picture& src, Picture& dst) {
    // The kernel is picked on the first call and kept for the process.
    static const mirrorRowFn row = mirrorRowPick();
    prepare(src, dst, src.bitsPerPixel());
    const int w = src.width(), h = src.height();
    if (src.hasAlpha()) dst.setAlphaEnabled(true);
    for (int y = 0; y < h; ++y) {
        if (!tick(src, y, h)) return false;
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = dst.row(y);
        if (src.bitsPerPixel() == 24) {
            row(s, d, w);
        } else {
            // 8-bit pixels are single bytes, so a reversed copy mirrors them.
            std::reverse_copy(s, s + w, d);
        }
        if (src.hasAlpha()) std::reverse_copy(src.alphaRow(y), src.alphaRow(y) + w, dst.alphaRow(y));
    }
    return true;
}

bool negative(const Picture& src, Picture& dst) {
    std::uint8_t table[256];
    for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(255 - c);
    // For bytes, ~s equals 255 - s, the same result as the table.
    if (src.bitsPerPixel() == 24 && !src.hasSelection()) {
        // The common case without the table: a plain complement.
        prepare(src, dst, 24);
        copyAlpha(src, dst);
        const int h = src.height();
        const std::size_t n = src.stride();
        for (int y = 0; y < h; ++y) {
            if (!tick(src, y, h)) return false;
            const std::uint8_t* s = src.row(y);
            std::uint8_t* d = dst.row(y);
            for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(~s[i]);
        }
        return true;
    }
    return mapChannels(src, dst, table);
}

// The result is always 8-bit with a grey palette, using the same weights as the grey kernels.
// Every pixel is converted; the copied selection does not limit it. Example pure red 255: 306 x
// 255 >> 10 = 76.
bool grayScale(const Picture& src, Picture& dst) {
    static const grey::RowFn row = grey::bestRow();
    prepare(src, dst, 8);
    dst.setGreyPalette();
    copyAlpha(src, dst);
    const int w = src.width(), h = src.height();
    auto level = [](int r, int g, int b) { return static_cast<std::uint8_t>((306 * r + 601 * g + 117 * b) >> 10); };
    std::uint8_t lut[256];
    if (src.bitsPerPixel() == 8)
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry& e = src.palette()[i];
            lut[i] = level(e.red, e.green, e.blue);
        }
    for (int y = 0; y < h; ++y) {
        if (!tick(src, y, h)) return false;
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = dst.row(y);
        if (src.bitsPerPixel() == 8) {
            for (int x = 0; x < w; ++x) d[x] = lut[s[x]];
        } else {
            row(s, d, w);
        }
    }
    return true;
}

bool light(const Picture& src, Picture& dst, int brightness, int contrast) {
    // Unselected 24-bit pictures compute each byte directly; the rest use the table.
    if (src.bitsPerPixel() == 24 && !src.hasSelection()) {
        static const lightRowFn row = lightRowPick();
        prepare(src, dst, 24);
        copyAlpha(src, dst);
        const int h = src.height();
        for (int y = 0; y < h; ++y) {
            if (!tick(src, y, h)) return false;
            row(src.row(y), dst.row(y), src.stride(), float(brightness), lightFactor(contrast));
        }
        return true;
    }
    std::uint8_t table[256];
    lightTable(brightness, contrast, table);
    return mapChannels(src, dst, table);
}

bool edge(const Picture& src, Picture& dst) {
    // Other indexed pictures are widened, so their result is 24-bit; progress and escape still go
    // to the original src.
    if (src.bitsPerPixel() == 24 || indicesAreLevels(src)) return edgeLevels(src, dst, src);
    return edgeLevels(widened(src), dst, src);
}

// Without a selection dst is left untouched and false returned. The whole bounding box is copied,
// unselected pixels inside it too, and the result has no selection since reshape clears it. No
// progress or escape is checked.
bool crop(const Picture& src, Picture& dst) {
    if (!src.hasSelection()) return false;
    const PixelRect box = src.selectionBox();
    dst.reshape(box.width(), box.height(), src.bitsPerPixel());
    dst.palette() = src.palette();
    dst.setResolution(src.xDpi(), src.yDpi());
    const std::size_t bpp = std::size_t(src.bytesPerPixel());
    if (src.hasAlpha()) dst.setAlphaEnabled(true);
    for (int y = 0; y < box.height(); ++y) {
        // Example box left 10, right 19: width 10, each row copied from byte 10 x bpp.
        std::memcpy(dst.row(y), src.row(box.top + y) + box.left * bpp, dst.stride());
        if (src.hasAlpha())
            std::memcpy(dst.alphaRow(y), src.alphaRow(box.top + y) + box.left, std::size_t(box.width()));
    }
    return true;
}

}  // namespace tarn::app::ops
