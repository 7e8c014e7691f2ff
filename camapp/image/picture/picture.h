#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarn::app {

// Inclusive pixel rectangle, rows counted from the top. Empty when right < left.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool isEmpty() const { return right < left || bottom < top; }
    int width() const { return isEmpty() ? 0 : right - left + 1; }
    int height() const { return isEmpty() ? 0 : bottom - top + 1; }
    bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPoint&) const = default;
};

// One palette entry in bitmap order; `reserved` is what the readout shows as
// alpha for a picture without an alpha channel.
struct PaletteEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    bool operator==(const PaletteEntry&) const = default;
};

struct Rgba {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    bool operator==(const Rgba&) const = default;
};

// A still picture: 24-bit (blue, green, red bytes) or 8-bit indexed pixels,
// rows from the top without padding; an optional alpha plane; an optional
// selection (one byte per pixel, 0 or 255, with its bounding box); the
// resolution; and a progress value and escape flag shared with a running
// operation (the only members another thread may touch while it runs).
//
// Selection fill rule: a pixel is selected when its centre (x + 0.5, y + 0.5)
// lies inside the polygon through the given points by the even-odd rule.
class Picture {
public:
    // The most pixels a picture may have: with its alpha plane, an undo copy
    // and the window's display copy, about what a desktop's memory holds.
    static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;
    // Both sides positive and within int, and at most `limit` pixels.
    static bool fits(std::uint64_t width, std::uint64_t height, std::uint64_t limit = kMaxPixels);

    Picture() = default;
    // bitsPerPixel 24 or 8 (the 8-bit palette starts as the grey ramp).
    Picture(int width, int height, int bitsPerPixel);
    Picture(const Picture& other);
    Picture& operator=(const Picture& other);
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;

    bool isValid() const { return width_ > 0 && height_ > 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bitsPerPixel() const { return bpp_; }
    int bytesPerPixel() const { return bpp_ / 8; }
    std::size_t stride() const { return std::size_t(width_) * bytesPerPixel(); }

    // Gives the picture this geometry; keeps the buffers' capacity so a picture
    // reused as an operation's target allocates nothing. Drops alpha and
    // selection; pixel contents are undefined. A size over kMaxPixels, or
    // memory the system refuses, leaves an invalid (empty) picture.
    void reshape(int width, int height, int bitsPerPixel);

    std::uint8_t* row(int y) { return pixels_.data() + std::size_t(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels_.data() + std::size_t(y) * stride(); }
    std::uint8_t* bits() { return pixels_.data(); }
    const std::uint8_t* bits() const { return pixels_.data(); }

    std::array<PaletteEntry, 256>& palette() { return palette_; }
    const std::array<PaletteEntry, 256>& palette() const { return palette_; }
    void setGreyPalette();
    // Entry i is grey level i.
    bool hasGreyPalette() const;

    bool hasAlpha() const { return !alpha_.empty(); }
    // Adds an opaque alpha plane, or drops it.
    void setAlphaEnabled(bool on);
    std::uint8_t* alphaRow(int y) { return alpha_.data() + std::size_t(y) * width_; }
    const std::uint8_t* alphaRow(int y) const { return alpha_.data() + std::size_t(y) * width_; }

    bool hasSelection() const { return !selection_.empty(); }
    const std::uint8_t* selectionRow(int y) const { return selection_.data() + std::size_t(y) * width_; }
    const PixelRect& selectionBox() const { return box_; }
    // Replaces the selection by the polygon (fewer than three points, or one
    // covering no pixel centre, leaves no selection). False when none results.
    bool selectPolygon(std::span<const PixelPoint> points);
    void clearSelection();
    // The selection and its box as another picture of the same size has them.
    void copySelectionFrom(const Picture& other);

    // Dots per inch; 0 when the file did not say.
    int xDpi() const { return xDpi_; }
    int yDpi() const { return yDpi_; }
    void setResolution(int xDpi, int yDpi) {
        xDpi_ = xDpi;
        yDpi_ = yDpi;
    }

    // The pixel at (x, y), rows from the top: palette index (0 for 24-bit) and
    // colour; alpha from the alpha plane, else the palette entry's reserved byte.
    int indexAt(int x, int y) const;
    Rgba pixelAt(int x, int y) const;

    int progress() const { return progress_.load(std::memory_order_relaxed); }
    void setProgress(int value) const { progress_.store(value, std::memory_order_relaxed); }
    bool escaped() const { return escape_.load(std::memory_order_relaxed); }
    void setEscape(bool on) const { escape_.store(on, std::memory_order_relaxed); }

    // Same geometry, pixels, palette, alpha, selection and resolution.
    bool sameContent(const Picture& other) const;

private:
    void copyFrom(const Picture& other);

    int width_ = 0;
    int height_ = 0;
    int bpp_ = 24;
    int xDpi_ = 0;
    int yDpi_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> alpha_;
    std::vector<std::uint8_t> selection_;
    PixelRect box_;
    std::array<PaletteEntry, 256> palette_{};
    mutable std::atomic<int> progress_{0};
    mutable std::atomic<bool> escape_{false};
};

}  // namespace tarn::app
