/*
 * Checks FrameRegion's rectangle arithmetic, its measure pass over an RgbFrame, and the size
 * checks in RgbFrame::valid, using TestFrame buffers. Edges are read in buffer coordinates, with
 * rows counted from the bottom. Right and top are exclusive, as area and the inside test show.
 * measure both sums the channels and writes into the region, so the test checks the pixels
 * afterwards as well as the sums.
 */
#include "imaging/kernels/frame_region.h"

#include <gtest/gtest.h>

#include "imaging/controller_test_frame.h"

namespace tarn::imaging {
namespace {

// One expected rectangle, with its four edges in buffer coordinates.
struct RegionCase {
    const char* name;
    FrameRegion region;
    uint32_t left, right, bottom, top;
};

TEST(FrameRegion, CentralAndSelectedRectangles) {
    // central keeps the middle half, with edges at w/2 ∓ w/4 and h/2 ∓ h/4: 10 x 8 gives 5 ∓ 2 and
    // 4 ∓ 2, and 3 x 3 gives 1 ∓ 0, an empty rectangle. selected flips rows as height − 1 − y, so
    // picture rows 1 and 4 of 8 become top 6 and bottom 3. Corners out of range end at 0..10
    // across and 0..7 up.
    const RegionCase cases[] = {
        {"central 10x8", FrameRegion::central(10, 8), 3, 7, 2, 6},
        {"central odd 11x9", FrameRegion::central(11, 9), 3, 7, 2, 6},
        {"central too small", FrameRegion::central(3, 3), 1, 1, 1, 1},
        // Picture rows count from the top, buffer rows from the bottom.
        {"selected", FrameRegion::selected(2, 1, 6, 4, 10, 8), 2, 6, 3, 6},
        {"selected reversed drag", FrameRegion::selected(6, 4, 2, 1, 10, 8), 2, 6, 3, 6},
        {"selected past the edges", FrameRegion::selected(-5, -3, 20, 50, 10, 8), 0, 10, 0, 7},
        {"selected zero width", FrameRegion::selected(4, 1, 4, 6, 10, 8), 4, 4, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.region.left(), c.left);
        EXPECT_EQ(c.region.right(), c.right);
        EXPECT_EQ(c.region.bottom(), c.bottom);
        EXPECT_EQ(c.region.top(), c.top);
        // area must agree with the edges, computed in 64 bits.
        EXPECT_EQ(c.region.area(), uint64_t(c.right - c.left) * (c.top - c.bottom));
    }
    EXPECT_EQ(FrameRegion::central(10, 8).area(), 4u * (10 / 4) * (8 / 4));
}

TEST(FrameRegion, MeasureSumsAndMarksOnlyTheRegion) {
    test::TestFrame f(10, 8);
    f.fill(10, 20, 30);
    f.pixel(2, 3)[2] = 130;  // one brighter red inside
    const auto region = FrameRegion::selected(2, 1, 6, 4, 10, 8);
    // The sums are taken before the mark: blue still counts 10 per pixel, while the marked bytes
    // end at 10 − 20, which wraps to 246.
    const ChannelSums s = region.measure(f.view(), 20);
    EXPECT_EQ(s.pixels, 12u);
    EXPECT_EQ(s.blue, 12u * 10);
    EXPECT_EQ(s.green, 12u * 20);
    EXPECT_EQ(s.red, 12u * 30 + 100);
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && row >= 3 && row < 6;
            SCOPED_TRACE(testing::Message() << "x " << x << " row " << row);
            EXPECT_EQ(f.pixel(x, row)[0], inside ? uint8_t(10 - 20) : 10);
        }
    // Row padding is never written.
    EXPECT_EQ(f.bytes[3 * 10], 0xEE);
}

TEST(FrameRegion, RefusesFramesThatCannotHoldTheRegion) {
    test::TestFrame f(10, 8);
    RgbFrame short_view = f.view();
    // With one row short, measure returns zero pixels rather than reading past the end.
    short_view.size = f.stride * 7;  // one row too few
    EXPECT_FALSE(short_view.valid());
    EXPECT_EQ(FrameRegion::central(10, 8).measure(short_view, 2).pixels, 0u);
    RgbFrame narrow = f.view();
    // 29 is below the 30 bytes that a 10-pixel row of three bytes needs.
    narrow.stride = 29;
    EXPECT_FALSE(narrow.valid());
    // The last row needs no padding.
    RgbFrame tight = f.view();
    tight.size = f.stride * 7 + 30;
    EXPECT_TRUE(tight.valid());
}

}  // namespace
}  // namespace tarn::imaging
