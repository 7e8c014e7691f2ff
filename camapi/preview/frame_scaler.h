#pragma once
// Nearest-neighbour scaling of converted frames: pixels are dropped or
// repeated, never averaged, so a scaled frame holds only colours of its
// source. Frames are bottom-up rows of exactly width x 3 bytes, B G R.
#include <QImage>

#include <cstdint>
#include <vector>

namespace tarn::preview {

class FrameScaler {
public:
    // The picture index shown at a target position: pos x src / dst, signed
    // 32-bit with truncation (0 for an empty target).
    static int32_t sourceIndex(int32_t pos, int32_t src, int32_t dst);

    // Scales the frame upright into dst (Format_RGB32, its own size is the
    // target). The index tables are kept while the sizes stay; dst must not
    // share its pixels, or writing would copy them.
    void scale(const uint8_t* rgb, int srcWidth, int srcHeight, QImage& dst);

    // The upright 32-bit picture src, scaled to width x height, as the body
    // of a 24-bit bottom-up bitmap with packed rows of width x 3 bytes.
    static void toPackedBottomUp(const QImage& src, int width, int height, uint8_t* out);

private:
    void prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

    int srcWidth_ = 0;
    int srcHeight_ = 0;
    int dstWidth_ = 0;
    int dstHeight_ = 0;
    std::vector<uint32_t> columns_;  // byte offset of each target column's pixel in a source row
    std::vector<int32_t> rows_;      // stored (bottom-up) source row of each target row
};

}  // namespace tarn::preview
