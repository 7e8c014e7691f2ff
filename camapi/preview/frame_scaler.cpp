/*
 * Scales bottom-up packed B G R frames onto upright 32-bit QImages by nearest neighbour, and turns
 * an upright image back into a packed bottom-up body. scale calls prepare first, which rebuilds
 * the column byte offsets and source row numbers only when one of the four sizes changes, so the
 * tables carry over between frames of one size. Each target row then copies the row above when
 * both map to the same source row, unpacks a same-width row four pixels at a time, or picks its
 * pixels through the column table.
 */
#include "frame_scaler.h"

#include <bit>
#include <cstring>

namespace tarn::preview {

// The word path below reads B G R bytes as little-endian words.
static_assert(std::endian::native == std::endian::little);

// Example: pos 100, src 640, dst 320 gives 64000 / 320 = 200.
int32_t FrameScaler::sourceIndex(int32_t pos, int32_t src, int32_t dst) {
    if (dst == 0) return 0;
    // The product wraps at 32 bits, as the scaling is defined for huge
    // sizes; taken in 64 bits first, so the wrap is not undefined overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(int64_t{src} * pos)) / dst;
}

// Example: a 640 x 480 source into 320 x 240 gives column 1 the offset 1 x 640 / 320 x 3 = 6
// bytes. Target row 0 gets stored row 479 and row 1 gets 477, because stored row 0 is the
// picture's bottom.
void FrameScaler::prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    if (srcWidth == srcWidth_ && srcHeight == srcHeight_ && dstWidth == dstWidth_ && dstHeight == dstHeight_) return;
    columns_.resize(static_cast<std::size_t>(dstWidth));
    rows_.resize(static_cast<std::size_t>(dstHeight));
    for (int x = 0; x < dstWidth; ++x)
        columns_[static_cast<std::size_t>(x)] = static_cast<uint32_t>(int64_t{x} * srcWidth / dstWidth) * 3u;
    for (int y = 0; y < dstHeight; ++y)
        rows_[static_cast<std::size_t>(y)] = srcHeight - 1 - static_cast<int32_t>(int64_t{y} * srcHeight / dstHeight);
    srcWidth_ = srcWidth;
    srcHeight_ = srcHeight;
    dstWidth_ = dstWidth;
    dstHeight_ = dstHeight;
}

void FrameScaler::scale(const uint8_t* rgb, int srcWidth, int srcHeight, QImage& dst) {
    const int dstWidth = dst.width();
    const int dstHeight = dst.height();
    if (!rgb || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    prepare(srcWidth, srcHeight, dstWidth, dstHeight);

    const std::size_t srcStride = std::size_t(srcWidth) * 3;
    const qsizetype dstStride = dst.bytesPerLine();
    uint8_t* base = dst.bits();
    const uint32_t* columns = columns_.data();
    for (int y = 0; y < dstHeight; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(base + y * dstStride);
        // Example: 240 source rows enlarged to 480 map target rows 0 and 1 both to stored row 239.
        if (y > 0 && rows_[std::size_t(y)] == rows_[std::size_t(y) - 1]) {
            // An enlarged picture repeats rows: copy the row just made.
            std::memcpy(out, base + (y - 1) * dstStride, std::size_t(dstWidth) * 4);
            continue;
        }
        const uint8_t* in = rgb + std::size_t(rows_[std::size_t(y)]) * srcStride;
        if (srcWidth == dstWidth) {
            // Same width: four pixels from three words at a time.
            int x = 0;
            for (; x + 4 <= dstWidth; x += 4, in += 12) {
                uint32_t w[3];
                // Copying into words avoids unaligned reads. With bytes B0 G0 R0 B1, w[0] is
                // B1<<24 | R0<<16 | G0<<8 | B0, and OR-ing 0xff000000 overwrites the stray B1 with
                // opaque alpha, giving QImage's 0xffRRGGBB.
                std::memcpy(w, in, sizeof w);
                out[x] = 0xff000000u | w[0];
                out[x + 1] = 0xff000000u | w[0] >> 24 | w[1] << 8;
                out[x + 2] = 0xff000000u | w[1] >> 16 | w[2] << 16;
                out[x + 3] = 0xff000000u | w[2] >> 8;
            }
            // Finishes a width that is not a multiple of four, such as the last two pixels of a
            // width of 6.
            for (; x < dstWidth; ++x, in += 3)
                out[x] = 0xff000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        } else {
            for (int x = 0; x < dstWidth; ++x) {
                const uint8_t* p = in + columns[x];
                out[x] = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
    }
}

void FrameScaler::toPackedBottomUp(const QImage& src, int width, int height, uint8_t* out) {
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = std::size_t(width) * 3;
    if (src.isNull() || src.width() <= 0 || src.height() <= 0) {
        // A null picture yields an all-black body of the full size.
        std::memset(out, 0, rowBytes * std::size_t(height));
        return;
    }
    const int sw = src.width();
    const int sh = src.height();
    for (int row = 0; row < height; ++row) {
        // Row 0 of the body is the bottom of the picture.
        const int y = int(int64_t{height - 1 - row} * sh / height);
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uint8_t* o = out + std::size_t(row) * rowBytes;
        for (int x = 0; x < width; ++x, o += 3) {
            const QRgb p = in[sw == width ? x : int(int64_t{x} * sw / width)];
            o[0] = uint8_t(qBlue(p));
            o[1] = uint8_t(qGreen(p));
            o[2] = uint8_t(qRed(p));
        }
    }
}

}  // namespace tarn::preview
