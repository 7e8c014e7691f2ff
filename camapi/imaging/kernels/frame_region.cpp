/*
 * Maps rectangles between picture and buffer coordinates and measures them on a converted BGR
 * frame. selected() clamps a drag and flips its rows into bottom-up buffer order; measure() checks
 * the frame with valid() before summing and marking pixels.
 */
#include "imaging/kernels/frame_region.h"

#include <algorithm>

namespace tarn::imaging {

bool RgbFrame::valid() const {
    if (data == nullptr || width == 0 || height == 0) return false;
    // In 64 bits, so three times a large width cannot wrap before the stride check.
    const uint64_t rowBytes = 3ull * width;
    if (stride < rowBytes) return false;
    // The last row needs only its pixels, not its padding.
    const uint64_t needed = uint64_t(height - 1) * stride + rowBytes;
    return needed <= size;
}

FrameRegion FrameRegion::central(uint32_t width, uint32_t height) {
    // Example: width 10 gives qw 2, so columns 3 up to 7, exclusive.
    const uint32_t qw = width / 4;
    const uint32_t qh = height / 4;
    return FrameRegion(width / 2 - qw, width / 2 + qw, height / 2 - qh, height / 2 + qh);
}

FrameRegion FrameRegion::selected(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return FrameRegion(0, 0, 0, 0);
    // A drag may end outside the window; keep the rectangle on the picture.
    const auto clampX = [&](int32_t x) { return std::clamp<int64_t>(x, 0, width); };
    const auto clampY = [&](int32_t y) { return std::clamp<int64_t>(y, 0, int64_t(height) - 1); };
    const int64_t cx1 = clampX(x1), cx2 = clampX(x2);
    // Picture rows count from the top, buffer rows from the bottom: with height 100, y 10 becomes
    // buffer row 89.
    const int64_t r1 = int64_t(height) - 1 - clampY(y1);
    const int64_t r2 = int64_t(height) - 1 - clampY(y2);
    return FrameRegion(uint32_t(std::min(cx1, cx2)), uint32_t(std::max(cx1, cx2)), uint32_t(std::min(r1, r2)),
                       uint32_t(std::max(r1, r2)));
}

ChannelSums FrameRegion::measure(const RgbFrame& frame, uint8_t lowerBy) const {
    ChannelSums sums;
    // This bounds test keeps every row and column touched inside the checked frame.
    if (empty() || !frame.valid() || right_ > frame.width || top_ > frame.height) return sums;
    for (uint32_t row = bottom_; row < top_; ++row) {
        uint8_t* p = frame.data + std::size_t(row) * frame.stride + 3u * std::size_t(left_);
        for (uint32_t x = left_; x < right_; ++x, p += 3) {
            sums.blue += p[0];
            sums.green += p[1];
            sums.red += p[2];
            p[0] = uint8_t(p[0] - lowerBy);
            p[1] = uint8_t(p[1] - lowerBy);
            p[2] = uint8_t(p[2] - lowerBy);
        }
    }
    sums.pixels = area();
    return sums;
}

}  // namespace tarn::imaging
