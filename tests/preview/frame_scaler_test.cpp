/*
 * Tests FrameScaler, which fills a target QImage by picking one source pixel for each target
 * pixel. Each test builds a frame with indexFrame, scales it through the scaled helper, and
 * decodes every output pixel back to the source column and row it came from. The checks cover
 * order, uprightness, even repeating or dropping, rebuilding the tables when sizes change, packing
 * into bottom-up rows, and the integer arithmetic of sourceIndex.
 */
#include "preview/frame_scaler.h"

#include <gtest/gtest.h>

#include <set>

#include "test_frames.h"

namespace tarn::preview {
namespace {

using test::decode;
using test::indexFrame;
using test::PictureIndex;

// A null target is replaced by a new dw x dh RGB32 image. Passing a target in lets a test reuse
// the same image across calls, as the size-change test does.
QImage scaled(FrameScaler& scaler, int sw, int sh, int dw, int dh, QImage target = {}) {
    if (target.isNull()) target = QImage(dw, dh, QImage::Format_RGB32);
    const std::vector<uint8_t> frame = indexFrame(sw, sh);
    scaler.scale(frame.data(), sw, sh, target);
    return target;
}

TEST(FrameScaler, HalfSizeKeepsEveryOtherPixelUpright) {
    FrameScaler scaler;
    const QImage img = scaled(scaler, 640, 480, 320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(decode(img.pixel(x, y)), (PictureIndex{2 * x, 2 * y})) << x << "," << y;
}

// Every shown pixel is one source pixel, never a mix; source columns and
// rows appear in order, each kept (enlarging) or dropped evenly (shrinking).
TEST(FrameScaler, PixelsAreRepeatedOrDroppedInOrder) {
    struct Case {
        int sw, sh, dw, dh;
    };
    // The cases are an odd enlarged width, the same size, shrinking to 3 x 2, enlarging a 3 x 2
    // frame, an exact half, and halving the height only.
    for (const Case c : {Case{200, 150, 401, 300}, Case{640, 480, 640, 480}, Case{7, 5, 3, 2}, Case{3, 2, 1024, 768},
                         Case{2048, 1536, 1024, 768}, Case{401, 300, 401, 150}}) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        FrameScaler scaler;
        const QImage img = scaled(scaler, c.sw, c.sh, c.dw, c.dh);
        std::set<int> cols, rows;
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x) {
                const PictureIndex p = decode(img.pixel(x, y));
                ASSERT_LT(p.col, c.sw);
                ASSERT_LT(p.row, c.sh);
                ASSERT_EQ(qAlpha(img.pixel(x, y)), 255);
                if (x > 0) {
                    ASSERT_GE(p.col, decode(img.pixel(x - 1, y)).col);
                }
                if (y > 0) {
                    ASSERT_GE(p.row, decode(img.pixel(x, y - 1)).row);
                    ASSERT_EQ(p.col, decode(img.pixel(x, y - 1)).col) << "columns follow x only";
                }
                cols.insert(p.col);
                rows.insert(p.row);
            }
        }
        // Shrinking shows exactly dw distinct columns. Enlarging shows all sw of them, so no
        // source column is skipped.
        EXPECT_EQ(int(cols.size()), std::min(c.sw, c.dw));
        EXPECT_EQ(int(rows.size()), std::min(c.sh, c.dh));
        EXPECT_EQ(decode(img.pixel(0, 0)), (PictureIndex{0, 0})) << "top-left shows the picture's top-left";
        // Traced for 401 x 300 to 401 x 150: the last row shows (149 * 300) / 150 = 298.
        EXPECT_EQ(decode(img.pixel(c.dw - 1, c.dh - 1)).row, (c.dh - 1) * c.sh / c.dh);
    }
}

TEST(FrameScaler, UpscaleRepeatsEachPixelTwoOrThreeTimes) {
    FrameScaler scaler;
    const QImage img = scaled(scaler, 200, 150, 401, 300);
    std::vector<int> seen(200, 0);
    for (int x = 0; x < 401; ++x) ++seen[std::size_t(decode(img.pixel(x, 0)).col)];
    // 401 / 200 is about 2.005, so each column repeats two or three times. The last target column,
    // 400, maps to 400 * 200 / 401 = 199.
    for (int col = 0; col < 200; ++col) EXPECT_TRUE(seen[std::size_t(col)] == 2 || seen[std::size_t(col)] == 3) << col;
    EXPECT_EQ(decode(img.pixel(400, 299)), (PictureIndex{199, 149}));
}

// The index tables are kept between frames: a new source or target size
// must not reuse the old ones.
TEST(FrameScaler, SizeChangesRebuildTheTables) {
    FrameScaler scaler;
    QImage target(320, 240, QImage::Format_RGB32);
    scaled(scaler, 640, 480, 320, 240, target);
    target = scaled(scaler, 160, 120, 320, 240, target);
    // Source 160 into target 320 gives 319 * 160 / 320 = 159. Tables left over from the 640-wide
    // source would give 638 instead.
    EXPECT_EQ(decode(target.pixel(319, 239)), (PictureIndex{159, 119}));
    target = scaled(scaler, 160, 120, 80, 60);
    // Shrinking 160 to 80 gives 79 * 160 / 80 = 158.
    EXPECT_EQ(decode(target.pixel(79, 59)), (PictureIndex{158, 118}));
}

TEST(FrameScaler, PackedBottomUpRowsHaveNoPadding) {
    // 401 x 3 bytes is not a multiple of 4: the last rows must still come.
    FrameScaler scaler;
    const QImage img = scaled(scaler, 640, 480, 401, 300);
    // Three spare 0xEE bytes after the 401 x 300 x 3 body show whether anything was written past
    // it.
    std::vector<uint8_t> out(401u * 300u * 3u + 3u, 0xEE);
    FrameScaler::toPackedBottomUp(img, 401, 300, out.data());
    for (int row = 0; row < 300; ++row) {
        const uint8_t* r = &out[std::size_t(row) * 401 * 3];
        // Output row 0 is the picture's bottom row, so output row r holds displayed row 299 - r.
        const int top = 299 - row;
        for (int x : {0, 200, 400}) {
            const uint8_t* p = r + x * 3;
            ASSERT_EQ(decode(p[0], p[1], p[2]), decode(img.pixel(x, top))) << "row " << row << " col " << x;
        }
    }
    EXPECT_EQ(out[401u * 300u * 3u], 0xEE) << "nothing past the body";
    // Packing at another size samples the picture like a scaling would.
    std::vector<uint8_t> half(200u * 150u * 3u);
    FrameScaler::toPackedBottomUp(img, 200, 150, half.data());
    // In bottom-up order, the picture's top-left pixel starts the last of the 150 rows.
    const uint8_t* topLeft = &half[149u * 200u * 3u];
    EXPECT_EQ(decode(topLeft[0], topLeft[1], topLeft[2]), decode(img.pixel(0, 0)));
}

TEST(FrameScaler, PictureIndexTruncatesIn32Bits) {
    EXPECT_EQ(FrameScaler::sourceIndex(100, 640, 320), 200);
    EXPECT_EQ(FrameScaler::sourceIndex(50, 480, 240), 100);
    // Traced: 1 * 640 / 3 = 213.33, truncated to 213.
    EXPECT_EQ(FrameScaler::sourceIndex(1, 640, 3), 213);
    EXPECT_EQ(FrameScaler::sourceIndex(-1, 640, 3), -213) << "towards zero";
    EXPECT_EQ(FrameScaler::sourceIndex(5, 640, 0), 0) << "empty client";
    // 3,000,000 x 1000 wraps at 32 bits before the division.
    EXPECT_EQ(FrameScaler::sourceIndex(1000, 3'000'000, 1), int32_t(uint32_t(3'000'000'000u)));
}

}  // namespace
}  // namespace tarn::preview
