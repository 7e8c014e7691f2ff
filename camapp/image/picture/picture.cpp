/*
 * Holds the storage side of Picture: size limits, construction, copy and move, geometry changes,
 * palettes, alpha, polygon selection and pixel lookup. reshape is the one place the geometry
 * changes, and it clears alpha and selection, so callers set those again afterwards. Copy and move
 * carry every content field but leave the progress value and escape flag of each object alone, so
 * a copy never inherits a running operation's state.
 */
#include "image/picture/picture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "image/picture/polygon_fill.h"

namespace tarn::app {

bool Picture::fits(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
    // The zero check keeps the division below safe; dividing the limit by the height instead of
    // multiplying the sides avoids 64-bit overflow. Example: 20000 x 20000 gives 268435456 / 20000
    // = 13421, and 20000 > 13421, so it does not fit.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) return false;
    return width <= std::min(limit, kMaxPixels) / height;
}

Picture::Picture(int width, int height, int bitsPerPixel) {
    reshape(width, height, bitsPerPixel);
    // reshape leaves the contents undefined, so a new picture is zeroed. A 24-bit picture keeps an
    // all-zero palette.
    std::memset(pixels_.data(), 0, pixels_.size());
    if (bitsPerPixel == 8) setGreyPalette();
}

Picture::Picture(const Picture& other) { copyFrom(other); }

Picture& Picture::operator=(const Picture& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

Picture::Picture(Picture&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      bpp_(other.bpp_),
      xDpi_(other.xDpi_),
      yDpi_(other.yDpi_),
      pixels_(std::move(other.pixels_)),
      alpha_(std::move(other.alpha_)),
      selection_(std::move(other.selection_)),
      box_(other.box_),
      palette_(other.palette_) {
    // The moved-from picture becomes invalid; its bpp, resolution and palette stay as they were.
    other.width_ = other.height_ = 0;
}

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this == &other) return *this;
    width_ = other.width_;
    height_ = other.height_;
    bpp_ = other.bpp_;
    xDpi_ = other.xDpi_;
    yDpi_ = other.yDpi_;
    pixels_ = std::move(other.pixels_);
    alpha_ = std::move(other.alpha_);
    selection_ = std::move(other.selection_);
    box_ = other.box_;
    palette_ = other.palette_;
    other.width_ = other.height_ = 0;
    return *this;
}

void Picture::copyFrom(const Picture& other) {
    width_ = other.width_;
    height_ = other.height_;
    bpp_ = other.bpp_;
    xDpi_ = other.xDpi_;
    yDpi_ = other.yDpi_;
    pixels_ = other.pixels_;
    alpha_ = other.alpha_;
    selection_ = other.selection_;
    box_ = other.box_;
    palette_ = other.palette_;
}

void Picture::reshape(int width, int height, int bitsPerPixel) {
    // Any refused request falls back to an empty 24-bit picture rather than keeping the old
    // geometry.
    if (width <= 0 || height <= 0 || !fits(std::uint64_t(width), std::uint64_t(height)) ||
        (bitsPerPixel != 8 && bitsPerPixel != 24)) {
        width = height = 0;
        bitsPerPixel = 24;
    }
    try {
        // Example: 8-bit 100 x 50 needs 5000 bytes. resize never shrinks the capacity, so a reused
        // target keeps its memory.
        pixels_.resize(std::size_t(width) * height * (bitsPerPixel / 8));
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector releases the memory, which clear alone would keep.
        std::vector<std::uint8_t>().swap(pixels_);
        width = height = 0;
        bitsPerPixel = 24;
    }
    width_ = width;
    height_ = height;
    bpp_ = bitsPerPixel;
    alpha_.clear();
    selection_.clear();
    box_ = PixelRect{};
}

void Picture::setGreyPalette() {
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette_[i] = PaletteEntry{v, v, v, 0};
    }
}

// Only the colour bytes are compared; the reserved bytes may hold anything.
bool Picture::hasGreyPalette() const {
    for (int i = 0; i < 256; ++i) {
        const auto& e = palette_[i];
        if (e.red != i || e.green != i || e.blue != i) return false;
    }
    return true;
}

void Picture::setAlphaEnabled(bool on) {
    if (!on) {
        alpha_.clear();
        alpha_.shrink_to_fit();
    } else if (alpha_.empty()) {
        // Enabling when a plane already exists keeps its values; a new plane starts fully opaque.
        alpha_.assign(std::size_t(width_) * height_, 255);
    }
}

bool Picture::selectPolygon(std::span<const PixelPoint> points) {
    // The mask always covers the whole picture, so selectionRow works for every row.
    selection_.resize(std::size_t(width_) * height_);
    box_ = fillPolygonEvenOdd(points, width_, height_, selection_.data());
    // An empty box means no pixel centre was inside, so the mask is freed and hasSelection turns
    // false.
    if (box_.isEmpty()) clearSelection();
    return hasSelection();
}

void Picture::clearSelection() {
    selection_.clear();
    selection_.shrink_to_fit();
    box_ = PixelRect{};
}

void Picture::copySelectionFrom(const Picture& other) {
    // A selection from a picture of another size would not line up, so it is dropped instead.
    if (other.width_ != width_ || other.height_ != height_ || !other.hasSelection()) {
        clearSelection();
        return;
    }
    selection_ = other.selection_;
    box_ = other.box_;
}

int Picture::indexAt(int x, int y) const { return bpp_ == 8 ? row(y)[x] : 0; }

// No bounds check: x and y must lie inside the picture. 24-bit bytes are blue, green, red, hence
// red is p[2].
Rgba Picture::pixelAt(int x, int y) const {
    Rgba c;
    int reserved;
    if (bpp_ == 8) {
        const auto& e = palette_[row(y)[x]];
        c = Rgba{e.red, e.green, e.blue, 0};
        reserved = e.reserved;
    } else {
        const std::uint8_t* p = row(y) + std::size_t(x) * 3;
        c = Rgba{p[2], p[1], p[0], 0};
        reserved = 0;
    }
    c.alpha = hasAlpha() ? alphaRow(y)[x] : reserved;
    return c;
}

bool Picture::sameContent(const Picture& other) const {
    // The palette counts only for 8-bit pictures, whose pixels read it; progress and escape are
    // not content.
    return width_ == other.width_ && height_ == other.height_ && bpp_ == other.bpp_ && xDpi_ == other.xDpi_ &&
           yDpi_ == other.yDpi_ && pixels_ == other.pixels_ && alpha_ == other.alpha_ &&
           selection_ == other.selection_ && box_ == other.box_ && (bpp_ != 8 || palette_ == other.palette_);
}

}  // namespace tarn::app
