// The image window's operations against small pictures computed by hand.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "image/picture/grey_row.h"
#include "image/picture/picture_ops.h"
#include "picture_test_support.h"

namespace tarn::app {
namespace {

using test::rgbAt;
using test::rgbPicture;
using Px = std::array<int, 3>;

// Three pixels that reach both clamps.
Picture sample() { return rgbPicture(3, 1, {{0, 10, 128}, {200, 250, 255}, {1, 127, 129}}); }

struct PointCase {
    const char* name;
    std::function<bool(const Picture&, Picture&)> op;
    std::vector<Px> expected;
};

TEST(PictureOps, PerPixelOperationsMatchHandComputedValues) {
    const std::vector<PointCase> cases = {
        {"negative", ops::negative, {{255, 245, 127}, {55, 5, 0}, {254, 128, 126}}},
        {"lighten",
         [](auto& s, auto& d) { return ops::light(s, d, 20, 0); },
         {{20, 30, 148}, {220, 255, 255}, {21, 147, 149}}},
        {"darken",
         [](auto& s, auto& d) { return ops::light(s, d, -20, 0); },
         {{0, 0, 108}, {180, 230, 235}, {0, 107, 109}}},
        // 0.75 (c - 128) + 128 truncated: 0 -> 32, 10 -> 39.5 -> 39, 1 -> 32.75 -> 32, 127 -> 127.25 -> 127
        {"less contrast",
         [](auto& s, auto& d) { return ops::light(s, d, 0, -25); },
         {{32, 39, 128}, {182, 219, 223}, {32, 127, 128}}},
        // 1.25 (c - 128) + 128: 10 -> -19.5 -> 0 (clamped), 200 -> 218, 127 -> 126.75 -> 126, 129 -> 129.25 -> 129
        {"more contrast",
         [](auto& s, auto& d) { return ops::light(s, d, 0, 25); },
         {{0, 0, 128}, {218, 255, 255}, {0, 126, 129}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture out;
        ASSERT_TRUE(c.op(sample(), out));
        ASSERT_EQ(out.bitsPerPixel(), 24);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(rgbAt(out, x, 0), c.expected[x]) << "pixel " << x;
    }
}

TEST(PictureOps, LightKeepsTheFloatFactorTruncatedTowardZero) {
    // k = 0.9 as a 32-bit float is 0.899999976; in float arithmetic
    // k * 10 + 128 rounds to 137.0 (in double it would stay 136.99999976 and
    // truncate to 136). Fractions truncate: 0.75 * (1 - 128) + 128 = 32.75 -> 32.
    std::uint8_t table[256];
    ops::lightTable(0, -10, table);
    EXPECT_EQ(table[138], 137);
    EXPECT_EQ(table[118], 119);
    ops::lightTable(0, -25, table);
    EXPECT_EQ(table[1], 32);
    ops::lightTable(5, 0, table);
    EXPECT_EQ(table[250], 255);
    EXPECT_EQ(table[0], 5);

    // Whole 24-bit pictures take a vector path; it must agree with the table
    // on every value, for the menu's settings and for odd factors.
    Picture all(256, 1, 24);
    for (int i = 0; i < 256 * 3; ++i) all.row(0)[i] = std::uint8_t(i / 3);
    for (auto [b, c] : {std::pair{20, 0}, {-20, 0}, {0, -25}, {0, 25}, {7, -10}, {-3, 33}}) {
        Picture out;
        ASSERT_TRUE(ops::light(all, out, b, c));
        ops::lightTable(b, c, table);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(out.row(0)[v * 3], table[v]) << b << " " << c << " value " << v;
    }
}

TEST(PictureOps, GrayScaleUsesTheIntegerWeightsAndGivesAGreyPalette) {
    Picture out;
    ASSERT_TRUE(ops::grayScale(sample(), out));
    ASSERT_EQ(out.bitsPerPixel(), 8);
    EXPECT_TRUE(out.hasGreyPalette());
    // (306 R + 601 G + 117 B) / 1024, remainder dropped.
    EXPECT_EQ(out.indexAt(0, 0), (306 * 0 + 601 * 10 + 117 * 128) / 1024);     // 20
    EXPECT_EQ(out.indexAt(1, 0), (306 * 200 + 601 * 250 + 117 * 255) / 1024);  // 235
    EXPECT_EQ(out.indexAt(2, 0), (306 * 1 + 601 * 127 + 117 * 129) / 1024);    // 89

    // Indexed: computed from the palette entries.
    Picture indexed(2, 1, 8);
    indexed.palette()[7] = PaletteEntry{0, 0, 255, 0};  // pure red
    indexed.palette()[9] = PaletteEntry{255, 0, 0, 0};  // pure blue
    indexed.row(0)[0] = 7;
    indexed.row(0)[1] = 9;
    ASSERT_TRUE(ops::grayScale(indexed, out));
    EXPECT_EQ(out.indexAt(0, 0), 306 * 255 / 1024);
    EXPECT_EQ(out.indexAt(1, 0), 117 * 255 / 1024);
}

TEST(PictureOps, EveryGreyRowKernelMatchesTheFormulaAtEveryWidth) {
    // Widths around each kernel's block sizes and tails, random pixels so a
    // wrong lane or a shifted tail shows, plus all-white rows for the largest
    // sums. The source is exactly 3 * width bytes (an over-read is an ASan
    // report); the output has guard bytes after it.
    std::mt19937 gen(11);
    std::vector<int> widths;
    for (int w = 0; w <= 140; ++w) widths.push_back(w);
    for (int w : {255, 256, 257, 2047, 2048, 2049}) widths.push_back(w);
    for (const auto& kernel : grey::rowKernels()) {
        SCOPED_TRACE(kernel.name);
        for (int w : widths)
            for (bool white : {false, true}) {
                std::vector<std::uint8_t> src(std::size_t(w) * 3);
                for (auto& b : src) b = white ? 255 : std::uint8_t(gen());
                std::vector<std::uint8_t> out(std::size_t(w) + 8, 0xA5);
                kernel.fn(src.data(), out.data(), w);
                for (int x = 0; x < w; ++x) {
                    const int b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
                    ASSERT_EQ(out[x], (306 * r + 601 * g + 117 * b) / 1024) << "width " << w << " pixel " << x;
                }
                for (int i = w; i < w + 8; ++i) ASSERT_EQ(out[i], 0xA5) << "width " << w << " wrote past the row";
            }
    }
}

TEST(PictureOps, FlipAndMirrorReorderPixelsAndAlphaOverTheWholePicture) {
    Picture p = rgbPicture(2, 2, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
    p.setAlphaEnabled(true);
    p.alphaRow(0)[0] = 10;
    const PixelPoint tri[] = {{0, 0}, {2, 0}, {0, 2}};
    ASSERT_TRUE(p.selectPolygon(tri));  // selected pixel (0, 0) only; the operations ignore it
    Picture out;
    ASSERT_TRUE(ops::flip(p, out));
    EXPECT_EQ(rgbAt(out, 0, 0), (Px{3, 3, 3}));
    EXPECT_EQ(rgbAt(out, 1, 1), (Px{2, 2, 2}));
    EXPECT_EQ(out.alphaRow(1)[0], 10);
    ASSERT_TRUE(ops::mirror(p, out));
    EXPECT_EQ(rgbAt(out, 0, 0), (Px{2, 2, 2}));
    EXPECT_EQ(rgbAt(out, 1, 1), (Px{3, 3, 3}));
    EXPECT_EQ(out.alphaRow(0)[1], 10);
    EXPECT_TRUE(out.hasSelection());
}

TEST(PictureOps, EdgeIsTwoHundredFiftyFiveMinusTheLaplacianWithRepeatedBorders) {
    // A 3 x 3 grey field of 10 with one pixel of 40 in the middle.
    Picture p(3, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) p.row(y)[x] = 10;
    for (int c = 0; c < 3; ++c) p.row(1)[3 + c] = 40;
    Picture out;
    ASSERT_TRUE(ops::edge(p, out));
    EXPECT_EQ(rgbAt(out, 1, 1), (Px{15, 15, 15}));     // 255 - (8*40 - 8*10) = 15
    EXPECT_EQ(rgbAt(out, 1, 0), (Px{255, 255, 255}));  // 255 - (8*10 - (7*10 + 40)) = 285 -> 255
    // A bright corner: the corner pixel repeats for the neighbours outside.
    Picture q(2, 2, 8);
    q.row(0)[0] = 100;
    ASSERT_TRUE(ops::edge(q, out));
    EXPECT_EQ(out.bitsPerPixel(), 8);
    // (0, 0): neighbours (clamped) are 100 x3 + 0 x5 -> sum 8*100 - 300 = 500 -> 0
    EXPECT_EQ(out.indexAt(0, 0), 0);
    // (1, 1): neighbours (0,0)=100, others 0 -> 8*0 - 100 = -100 -> 355 -> 255
    EXPECT_EQ(out.indexAt(1, 1), 255);
}

TEST(PictureOps, SelectionLimitsNegativeLightAndEdge) {
    // 4 x 1, the selection covers pixels 1 and 2.
    Picture p = rgbPicture(4, 1, {{10, 10, 10}, {20, 20, 20}, {30, 30, 30}, {40, 40, 40}});
    const PixelPoint box[] = {{1, 0}, {3, 0}, {3, 1}, {1, 1}};
    ASSERT_TRUE(p.selectPolygon(box));
    EXPECT_EQ(p.selectionBox(), (PixelRect{1, 0, 2, 0}));
    Picture out;
    ASSERT_TRUE(ops::negative(p, out));
    EXPECT_EQ(rgbAt(out, 0, 0), (Px{10, 10, 10}));
    EXPECT_EQ(rgbAt(out, 1, 0), (Px{235, 235, 235}));
    EXPECT_EQ(rgbAt(out, 2, 0), (Px{225, 225, 225}));
    EXPECT_EQ(rgbAt(out, 3, 0), (Px{40, 40, 40}));
    ASSERT_TRUE(ops::light(p, out, 20, 0));
    EXPECT_EQ(rgbAt(out, 0, 0), (Px{10, 10, 10}));
    EXPECT_EQ(rgbAt(out, 2, 0), (Px{50, 50, 50}));
    ASSERT_TRUE(ops::edge(p, out));
    EXPECT_EQ(rgbAt(out, 0, 0), (Px{10, 10, 10}));
    // pixel 1 of a one-row picture: 3 rows of (10, 20, 30): 8*20 - (3*10 + 2*20 + 3*30) = 0
    EXPECT_EQ(rgbAt(out, 1, 0), (Px{255, 255, 255}));
    EXPECT_EQ(rgbAt(out, 3, 0), (Px{40, 40, 40}));
    EXPECT_TRUE(out.hasSelection());
}

TEST(PictureOps, IndexedPicturesChangeThePaletteOrTheSelectedIndices) {
    Picture p(2, 1, 8);
    p.palette()[3] = PaletteEntry{10, 20, 30, 0};
    p.row(0)[0] = 3;
    p.row(0)[1] = 3;
    Picture out;
    // No selection: the palette changes, the indices stay.
    ASSERT_TRUE(ops::light(p, out, 20, 0));
    EXPECT_EQ(out.bitsPerPixel(), 8);
    EXPECT_EQ(out.indexAt(0, 0), 3);
    EXPECT_EQ(out.palette()[3], (PaletteEntry{30, 40, 50, 0}));
    ASSERT_TRUE(ops::negative(p, out));
    EXPECT_EQ(out.palette()[3], (PaletteEntry{245, 235, 225, 0}));

    // A selection on a coloured palette: only the selected pixel changes, so
    // the picture widens to 24 bits.
    const PixelPoint first[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_TRUE(p.selectPolygon(first));
    ASSERT_TRUE(ops::negative(p, out));
    EXPECT_EQ(out.bitsPerPixel(), 24);
    EXPECT_EQ(rgbAt(out, 0, 0), (Px{225, 235, 245}));
    EXPECT_EQ(rgbAt(out, 1, 0), (Px{30, 20, 10}));

    // On the grey ramp the selected indices change and the picture stays 8-bit.
    Picture g(2, 1, 8);
    g.row(0)[0] = 100;
    g.row(0)[1] = 100;
    ASSERT_TRUE(g.selectPolygon(first));
    ASSERT_TRUE(ops::negative(g, out));
    EXPECT_EQ(out.bitsPerPixel(), 8);
    EXPECT_EQ(out.indexAt(0, 0), 155);
    EXPECT_EQ(out.indexAt(1, 0), 100);
}

TEST(PictureOps, CropTakesTheSelectionsBoundingBox) {
    Picture p(5, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 15; ++x) p.row(y)[x] = std::uint8_t(y * 16 + x / 3);
    p.setResolution(300, 150);
    Picture out;
    EXPECT_FALSE(ops::crop(p, out));  // nothing selected
    // A triangle whose selected pixels are columns 1..3 of row 1, 1..2 of
    // row 2 and 1 of row 3.
    const PixelPoint tri[] = {{1, 1}, {5, 1}, {1, 4}};
    ASSERT_TRUE(p.selectPolygon(tri));
    EXPECT_EQ(p.selectionBox(), (PixelRect{1, 1, 3, 3}));
    ASSERT_TRUE(ops::crop(p, out));
    EXPECT_EQ(out.width(), 3);
    EXPECT_EQ(out.height(), 3);
    EXPECT_EQ(out.row(0)[0], 1 * 16 + 1);
    EXPECT_EQ(out.row(1)[2 * 3], 2 * 16 + 3);
    EXPECT_FALSE(out.hasSelection());
    EXPECT_EQ(out.xDpi(), 300);
}

TEST(PictureOps, EscapeStopsAnOperationAndProgressAdvances) {
    Picture big(64, 512, 24);
    Picture out;
    big.setEscape(true);
    EXPECT_FALSE(ops::negative(big, out));
    EXPECT_FALSE(ops::edge(big, out));
    big.setEscape(false);
    ASSERT_TRUE(ops::negative(big, out));
    EXPECT_GT(big.progress(), 50);
    EXPECT_LT(big.progress(), 100);
}

TEST(PictureSelection, EvenOddRuleAtPixelCentres) {
    Picture p(6, 6, 24);
    auto selected = [&](int x, int y) { return p.selectionRow(y)[x] != 0; };
    // Too few points, or none covering a pixel centre: no selection.
    const PixelPoint two[] = {{0, 0}, {5, 5}};
    EXPECT_FALSE(p.selectPolygon(two));
    const PixelPoint flat[] = {{0, 2}, {5, 2}, {3, 2}};
    EXPECT_FALSE(p.selectPolygon(flat));
    // A rectangle with corners on pixel corners takes exactly the pixels inside.
    const PixelPoint rect[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
    ASSERT_TRUE(p.selectPolygon(rect));
    EXPECT_EQ(p.selectionBox(), (PixelRect{1, 1, 3, 2}));
    EXPECT_TRUE(selected(1, 1));
    EXPECT_FALSE(selected(4, 1));
    EXPECT_FALSE(selected(1, 3));
    // A path round the ring twice-over: the inner square is wound twice and so
    // is outside by the even-odd rule.
    const PixelPoint ring[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
    ASSERT_TRUE(p.selectPolygon(ring));
    EXPECT_TRUE(selected(0, 0));
    EXPECT_TRUE(selected(5, 5));
    EXPECT_FALSE(selected(2, 2));
    EXPECT_FALSE(selected(3, 3));
    // Points outside the picture are clipped, not refused.
    const PixelPoint wide[] = {{-10, -10}, {20, -10}, {20, 1}, {-10, 1}};
    ASSERT_TRUE(p.selectPolygon(wide));
    EXPECT_EQ(p.selectionBox(), (PixelRect{0, 0, 5, 0}));
}

}  // namespace
}  // namespace tarn::app
