/*
 * Rasterizes a polygon into a byte mask one row at a time. For each row it finds where the line
 * through the pixel centres crosses the polygon's non-horizontal edges, sorts those crossings and
 * fills between successive pairs, which gives the even-odd rule, so overlapping parts cancel.
 * Every filled run widens a bounding box that is returned.
 */
#include "image/picture/polygon_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarn::app {

PixelRect fillPolygonEvenOdd(std::span<const PixelPoint> points, int width, int height, std::uint8_t* mask) {
    // Cleared before the early return, so a degenerate polygon or picture still leaves a mask of
    // zeros.
    std::memset(mask, 0, std::size_t(width) * height);
    PixelRect box;
    const std::size_t n = points.size();
    if (n < 3 || width <= 0 || height <= 0) return box;

    int minY = points[0].y, maxY = points[0].y;
    for (const auto& p : points) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Rows outside the picture are skipped; a polygon wholly above or below it gives firstRow >
    // lastRow and no rows at all.
    const int firstRow = std::max(0, minY);
    const int lastRow = std::min(height - 1, maxY);
    std::vector<double> xs;
    xs.reserve(n);
    // Starts inverted so the first filled run sets every side; right stays -1 while nothing has
    // been filled.
    box = PixelRect{width, height, -1, -1};
    for (int y = firstRow; y <= lastRow; ++y) {
        const double yc = y + 0.5;
        xs.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const PixelPoint a = points[i];
            const PixelPoint b = points[(i + 1) % n];
            // A horizontal edge never crosses a centre line, and its slope would divide by zero.
            if (a.y == b.y) continue;
            // Half-open in y, so a vertex on the scan line counts once.
            const bool up = a.y < b.y;
            const double y0 = up ? a.y : b.y, y1 = up ? b.y : a.y;
            if (yc < y0 || yc >= y1) continue;
            xs.push_back(a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        std::uint8_t* out = mask + std::size_t(y) * width;
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Pixel x is inside when xs[k] <= x + 0.5 < xs[k + 1].
            const double from = std::ceil(xs[k] - 0.5), to = std::ceil(xs[k + 1] - 0.5);
            const int x0 = int(std::max(0.0, from));
            const int x1 = int(std::min(double(width), to));
            if (x1 <= x0) continue;
            std::memset(out + x0, 255, std::size_t(x1 - x0));
            box.left = std::min(box.left, x0);
            box.right = std::max(box.right, x1 - 1);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    // Without this the inverted box would be returned.
    if (box.right < 0) return PixelRect{};
    return box;
}

}  // namespace tarn::app
