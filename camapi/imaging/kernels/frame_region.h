#pragma once
#include <cstddef>
#include <cstdint>

namespace tarn::imaging {

// A converted frame as the controllers see it: BGR pixels, `height` rows
// `stride` bytes apart, row 0 at the bottom of the picture. `size` is what the
// caller owns at `data`; nothing outside it is touched.
struct RgbFrame {
    uint8_t* data = nullptr;
    std::size_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::size_t stride = 0;

    bool valid() const;
};

struct ChannelSums {
    uint64_t red = 0;
    uint64_t green = 0;
    uint64_t blue = 0;
    uint64_t pixels = 0;
};

// A rectangle of buffer pixels: columns [left, right), buffer rows [bottom, top).
class FrameRegion {
public:
    // The middle half of the frame in both directions.
    static FrameRegion central(uint32_t width, uint32_t height);
    // A mouse selection in picture coordinates (rows counted from the top).
    // Corners are clamped into the picture first, so the area always equals
    // the number of pixels measured.
    static FrameRegion selected(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t width, uint32_t height);

    uint32_t left() const { return left_; }
    uint32_t right() const { return right_; }
    uint32_t bottom() const { return bottom_; }
    uint32_t top() const { return top_; }
    uint64_t area() const { return uint64_t(right_ - left_) * (top_ - bottom_); }
    bool empty() const { return area() == 0; }

    // Sums each colour over the region and lowers every measured byte by
    // `lowerBy` (modulo 256) so the live picture shows what is measured.
    // The region must lie inside the frame; a frame that cannot hold it gives
    // empty sums and is left untouched.
    ChannelSums measure(const RgbFrame& frame, uint8_t lowerBy) const;

private:
    FrameRegion(uint32_t left, uint32_t right, uint32_t bottom, uint32_t top)
        : left_(left), right_(right), bottom_(bottom), top_(top) {}
    uint32_t left_ = 0;
    uint32_t right_ = 0;
    uint32_t bottom_ = 0;
    uint32_t top_ = 0;
};

}  // namespace tarn::imaging
