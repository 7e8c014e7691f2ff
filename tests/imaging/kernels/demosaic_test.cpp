/*
 * Checks `demosaicFast` and `demosaicHighQuality` against reference conversions written pixel by
 * pixel from the algorithm. In the mosaic, red sits where row and column are both even, blue where
 * both are odd, and green elsewhere. Output is packed blue, green, red, with
 * `ColourPhase::BlueFirst` swapping the two sampled colours and `RowOrder::Upright` reversing the
 * row order. Random, low-contrast, wide and full-camera mosaics are compared byte for byte.
 * Hand-traced 6x6 ramps, phase and flip symmetry, and null or degenerate inputs pin down the edge
 * rules.
 */
#include "imaging/kernels/demosaic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace tarn::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture-space pixel, with colour named by the mosaic sites it was taken from before any phase
// swap.
struct Px {
    int r, g, b;
};

// One byte per sample; the seed makes each case reproducible.
Bytes randomMosaic(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, 255);
    Bytes raw(std::size_t(w) * std::size_t(h));
    for (auto& v : raw) v = static_cast<std::uint8_t>(d(gen));
    return raw;
}

// Straightforward conversions written from the algorithm's description, one
// pixel at a time in picture coordinates, then placed and packed.
Bytes pack(const std::vector<std::vector<Px>>& rows, int w, bool blueFirst) {
    // With `blueFirst` the value from even-even sites goes in the red byte's slot's counterpart,
    // i.e. the blue byte, and the odd-odd value in the red byte.
    Bytes out;
    for (const auto& row : rows)
        for (int x = 0; x < w; ++x) {
            const Px p = row[x];
            const int r = blueFirst ? p.b : p.r, b = blueFirst ? p.r : p.b;
            out.push_back(static_cast<std::uint8_t>(b));
            out.push_back(static_cast<std::uint8_t>(p.g));
            out.push_back(static_cast<std::uint8_t>(r));
        }
    return out;
}

// Each output pixel uses the 2x2 window whose top-left sample is (y, x), which holds exactly one
// red, one blue and two greens.
Bytes referenceFast(const Bytes& raw, int w, int h, bool blueFirst, bool flipped) {
    auto s = [&](int y, int x) { return int(raw[std::size_t(y) * w + x]); };
    std::vector<std::vector<Px>> buf(h, std::vector<Px>(w));
    // Stops at h - 2 and w - 2 so the window stays inside; the last column and row are copied
    // afterwards.
    for (int y = 0; y <= h - 2; ++y) {
        std::vector<Px> line(w);
        for (int x = 0; x <= w - 2; ++x) {
            int red = 0, blue = 0, greens = 0;
            for (int yy = y; yy <= y + 1; ++yy)
                for (int xx = x; xx <= x + 1; ++xx) {
                    if (yy % 2 == 0 && xx % 2 == 0)
                        red = s(yy, xx);
                    else if (yy % 2 == 1 && xx % 2 == 1)
                        blue = s(yy, xx);
                    else
                        greens += s(yy, xx);
                }
            // The green average is taken in `int`, so 140 and 238 give 189 with no byte wrap.
            line[x] = {red, greens / 2, blue};
        }
        line[w - 1] = line[w - 2];
        // Upright puts raw row pair y at buffer row h - 2 - y, e.g. raw rows 0-1 land in row 4 of
        // a 6-row picture.
        buf[flipped ? y : h - 2 - y] = line;
    }
    buf[h - 1] = buf[h - 2];
    return pack(buf, w, blueFirst);
}

int clampInt(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Rounds towards negative infinity for a positive divisor, e.g. `floorDiv(-5, 4)` is -(5 + 3) / 4
// = -2, while C++ `-5 / 4` is -1.
int floorDiv(int a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }

Bytes referenceHighQuality(const Bytes& raw, int fullW, int fullH, bool blueFirst, bool flipped) {
    // Interpolation covers the even-sized part; an odd last row or column is copied from its
    // neighbour at the end.
    const int W = fullW & ~1, H = fullH & ~1;
    auto s = [&](int y, int x) { return int(raw[std::size_t(y) * fullW + x]); };
    std::vector<std::vector<Px>> P(fullH, std::vector<Px>(fullW));
    // Takes red from the top-left of the pixel's 2x2 cell, blue from the bottom-right, and green
    // from the pixel's own row within the cell: the right sample on even rows, the left on odd
    // rows.
    auto band = [&](int y, int x) {
        const int j = y / 2, k = x / 2;
        P[y][x] = {s(2 * j, 2 * k), y % 2 == 0 ? s(y, 2 * k + 1) : s(y, 2 * k), s(2 * j + 1, 2 * k + 1)};
    };
    // The two top and two bottom rows form the border band.
    for (int y : {0, 1, H - 2, H - 1})
        for (int x = 0; x < W; ++x) {
            band(y, x);
            // On row H - 2 between the edge columns, blue comes from raw row H - 3 instead of the
            // cell's own row H - 1.
            if (y == H - 2 && H >= 4 && x >= 2 && x <= W - 3) P[y][x].b = s(H - 3, 2 * (x / 2) + 1);
        }
    for (int x : {0, 1, W - 2, W - 1})
        for (int y = 0; y < H; ++y) band(y, x);
    // Interior pixels have two samples on every side, so every 5x5 neighbour read stays inside the
    // even area.
    auto inner = [&](int y, int x) { return y >= 2 && y <= H - 3 && x >= 2 && x <= W - 3; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!inner(y, x)) continue;
            const bool red = y % 2 == 0 && x % 2 == 0, blue = y % 2 == 1 && x % 2 == 1;
            // Green sites keep their own sample as green.
            if (!red && !blue) {
                P[y][x].g = s(y, x);
                continue;
            }
            const int X = s(y, x);
            // `th` and `tv` are second differences of the site's own colour; each, plus the green
            // gradient across the site, measures edge strength, and the weaker direction is used.
            const int th = 2 * X - s(y, x - 2) - s(y, x + 2), tv = 2 * X - s(y - 2, x) - s(y + 2, x);
            const int dH = std::abs(th) + std::abs(s(y, x - 1) - s(y, x + 1));
            const int dV = std::abs(tv) + std::abs(s(y - 1, x) - s(y + 1, x));
            int g;
            // Red sites divide the correction by 4 truncating towards zero, blue sites with
            // `floorDiv`; equal measures average both directions.
            if (dH < dV)
                g = (red ? th / 4 : floorDiv(th, 4)) + floorDiv(s(y, x - 1) + s(y, x + 1), 2);
            else if (dV < dH)
                g = (red ? tv / 4 : floorDiv(tv, 4)) + floorDiv(s(y - 1, x) + s(y + 1, x), 2);
            else
                g = (4 * X - s(y, x - 2) - s(y, x + 2) - s(y - 2, x) - s(y + 2, x)) / 8 +
                    floorDiv(s(y, x - 1) + s(y, x + 1) + s(y - 1, x) + s(y + 1, x), 4);
            // The interpolated green is clamped before the second pass reads it.
            P[y][x].g = clampInt(g);
            (red ? P[y][x].r : P[y][x].b) = X;
        }
    // The second pass works on colour differences against the greens of the first pass.
    auto G = [&](int y, int x) { return P[y][x].g; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!inner(y, x)) continue;
            const int g = G(y, x);
            // At red or blue sites the missing colour lies on the diagonals; the diagonal with the
            // smaller measure is used, and a tie averages all four.
            if ((y % 2) == (x % 2)) {  // red or blue site: the diagonal rule
                const int d1 =
                    std::abs(s(y - 1, x - 1) - s(y + 1, x + 1)) + std::abs(2 * g - G(y - 1, x - 1) - G(y + 1, x + 1));
                const int d2 =
                    std::abs(s(y - 1, x + 1) - s(y + 1, x - 1)) + std::abs(2 * g - G(y - 1, x + 1) - G(y + 1, x - 1));
                int v;
                if (d1 < d2)
                    v = floorDiv(s(y - 1, x - 1) + s(y + 1, x + 1), 2) +
                        floorDiv(2 * g - G(y - 1, x - 1) - G(y + 1, x + 1), 2);
                else if (d2 < d1)
                    v = floorDiv(s(y - 1, x + 1) + s(y + 1, x - 1), 2) +
                        floorDiv(2 * g - G(y - 1, x + 1) - G(y + 1, x - 1), 2);
                else
                    v = floorDiv(4 * g - G(y - 1, x - 1) - G(y + 1, x + 1) - G(y - 1, x + 1) - G(y + 1, x - 1), 4) +
                        floorDiv(s(y - 1, x - 1) + s(y + 1, x + 1) + s(y - 1, x + 1) + s(y + 1, x - 1), 4);
                (y % 2 == 0 ? P[y][x].b : P[y][x].r) = clampInt(v);
            } else {
                // At green sites the vertical neighbours carry one colour and the horizontal ones
                // the other: on even rows blue lies above and below, on odd rows red.
                const int vert =
                    floorDiv(2 * g - G(y - 1, x) - G(y + 1, x), 4) + floorDiv(s(y - 1, x) + s(y + 1, x), 2);
                const int horz =
                    floorDiv(2 * g - G(y, x - 1) - G(y, x + 1), 4) + floorDiv(s(y, x - 1) + s(y, x + 1), 2);
                if (y % 2 == 0) {
                    P[y][x].b = clampInt(vert);
                    P[y][x].r = clampInt(horz);
                } else {
                    P[y][x].r = clampInt(vert);
                    P[y][x].b = clampInt(horz);
                }
            }
        }
    // Odd sizes: the extra column and row repeat their neighbours.
    for (int y = 0; y < H; ++y)
        if (fullW != W) P[y][fullW - 1] = P[y][fullW - 2];
    // An odd height copies row fullH - 2 whole, including any column copied just above.
    if (fullH != H) P[fullH - 1] = P[fullH - 2];
    std::vector<std::vector<Px>> buf(fullH);
    // Same row placement as the fast reference, but over every row.
    for (int y = 0; y < fullH; ++y) buf[flipped ? y : fullH - 1 - y] = P[y];
    return pack(buf, fullW, blueFirst);
}

using Kernel = int (*)(const std::uint8_t*, int, int, std::uint8_t*, ColourPhase, RowOrder);

// The output is prefilled with 0xCD so any byte left unwritten fails the comparison; every call
// here must return 0.
Bytes run(Kernel k, const Bytes& raw, int w, int h, bool blueFirst, bool flipped) {
    Bytes rgb(std::size_t(w) * std::size_t(h) * 3, 0xCD);
    EXPECT_EQ(k(raw.data(), w, h, rgb.data(), blueFirst ? ColourPhase::BlueFirst : ColourPhase::RedFirst,
                flipped ? RowOrder::Flipped : RowOrder::Upright),
              0);
    return rgb;
}

// Covers square, odd, smallest 2x2 and non-square sizes.
const std::array<std::pair<int, int>, 9> kSizes{
    {{6, 6}, {8, 6}, {10, 12}, {34, 18}, {7, 9}, {9, 6}, {4, 4}, {2, 2}, {5, 3}}};

// Every size, phase and row order gets its own seed.
TEST(Demosaic, BothQualitiesMatchTheReferenceOnRandomMosaics) {
    unsigned seed = 1;
    for (auto [w, h] : kSizes)
        for (bool blueFirst : {false, true})
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << w << "x" << h << " blueFirst=" << blueFirst << " flipped=" << flipped);
                const Bytes raw = randomMosaic(w, h, seed++);
                EXPECT_EQ(run(demosaicFast, raw, w, h, blueFirst, flipped),
                          referenceFast(raw, w, h, blueFirst, flipped));
                EXPECT_EQ(run(demosaicHighQuality, raw, w, h, blueFirst, flipped),
                          referenceHighQuality(raw, w, h, blueFirst, flipped));
            }
}

// Values within 100..102 or 100..116 make ties and small negative corrections common, which is
// where truncation and `floorDiv` give different results.
TEST(Demosaic, HighQualityMatchesReferenceOnLowContrastScenes) {
    // Narrow value ranges make the equal-measure cases and near-zero
    // negative terms frequent, where floor and toward-zero differ.
    std::mt19937 gen(7);
    for (int range : {2, 4, 16}) {
        const int w = 40, h = 24;
        std::uniform_int_distribution<int> d(100, 100 + range);
        Bytes raw(std::size_t(w) * h);
        for (auto& v : raw) v = static_cast<std::uint8_t>(d(gen));
        EXPECT_EQ(run(demosaicHighQuality, raw, w, h, false, false), referenceHighQuality(raw, w, h, false, false));
    }
}

// 640 columns exercise long rows within a single frame.
TEST(Demosaic, WideFrameMatchesReference) {
    const int w = 640, h = 8;
    const Bytes raw = randomMosaic(w, h, 99);
    EXPECT_EQ(run(demosaicFast, raw, w, h, false, false), referenceFast(raw, w, h, false, false));
    EXPECT_EQ(run(demosaicHighQuality, raw, w, h, true, true), referenceHighQuality(raw, w, h, true, true));
}

// Samples drawn from lo, lo+step, ... up to hi.
Bytes mosaicFrom(int w, int h, int lo, int hi, int step, unsigned seed) {
    // With a step of 255 from 0 the only values are 0 and 255, which pushes interpolated values
    // far past the byte range before clamping.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, (hi - lo) / step);
    Bytes raw(std::size_t(w) * std::size_t(h));
    for (auto& v : raw) v = static_cast<std::uint8_t>(lo + step * d(gen));
    return raw;
}

// Each width is run with both phases and both row orders.
TEST(Demosaic, HighQualityMatchesReferenceAcrossWidthsAndValueRanges) {
    // Widths around the point where rows are wide enough for whole blocks of
    // pixels, where a row's last block overlaps the one before it, and wider
    // than the camera's 2048 (rows worked in several column parts). Value
    // ranges: full, narrow (equal measures, small negative terms) and only
    // 0 / 255 (results far outside the byte range before clamping).
    const struct {
        int w, h, lo, hi, step;
    } cases[] = {
        {34, 8, 0, 255, 1},    {36, 8, 0, 255, 1},    {38, 9, 0, 255, 1},    {39, 7, 0, 255, 1},
        {64, 14, 0, 255, 1},   {66, 10, 100, 104, 1}, {70, 11, 0, 255, 255}, {98, 12, 120, 136, 1},
        {130, 6, 0, 255, 255}, {2054, 8, 0, 255, 1},  {2100, 7, 90, 93, 1},  {2082, 6, 0, 255, 255},
        {4196, 6, 0, 255, 1},  {4101, 9, 0, 255, 1},
    };
    unsigned seed = 300;
    for (const auto& c : cases)
        for (bool blueFirst : {false, true})
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " values " << c.lo << ".." << c.hi << "/"
                                                << c.step << " blueFirst=" << blueFirst << " flipped=" << flipped);
                const Bytes raw = mosaicFrom(c.w, c.h, c.lo, c.hi, c.step, seed++);
                EXPECT_EQ(run(demosaicHighQuality, raw, c.w, c.h, blueFirst, flipped),
                          referenceHighQuality(raw, c.w, c.h, blueFirst, flipped));
            }
}

// A full 2048x1536 frame, once with full-range values and once in a narrow band.
TEST(Demosaic, HighQualityFullCameraFrameMatchesReference) {
    const int w = 2048, h = 1536;
    const struct {
        int lo, hi;
        bool blueFirst, flipped;
    } cases[] = {{0, 255, false, false}, {96, 104, true, true}};
    unsigned seed = 77;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "values " << c.lo << ".." << c.hi);
        const Bytes raw = mosaicFrom(w, h, c.lo, c.hi, 1, seed++);
        EXPECT_EQ(run(demosaicHighQuality, raw, w, h, c.blueFirst, c.flipped),
                  referenceHighQuality(raw, w, h, c.blueFirst, c.flipped));
    }
}

// Every formula keeps a constant field constant, because all of its differences are zero.
TEST(Demosaic, UniformMosaicGivesUniformPicture) {
    for (Kernel k : {demosaicFast, demosaicHighQuality})
        for (int v : {0, 77, 255})
            for (auto [w, h] : kSizes) {
                const Bytes raw(std::size_t(w) * h, static_cast<std::uint8_t>(v));
                const Bytes rgb = run(k, raw, w, h, true, false);
                EXPECT_EQ(rgb, Bytes(rgb.size(), static_cast<std::uint8_t>(v))) << w << "x" << h << " v=" << v;
            }
}

// s(y, x) = 16*y + x keeps every sample distinct in a 6 x 6 mosaic.
Bytes rampMosaic(int w, int h) {
    // 16 * y + x stays below 96 in a 6x6 mosaic, so every sample is distinct and traceable.
    Bytes raw(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) raw[std::size_t(y) * w + x] = static_cast<std::uint8_t>(16 * y + x);
    return raw;
}

// Valid for RedFirst output, where blue is byte 0 and red byte 2.
std::array<int, 3> pixel(const Bytes& rgb, int w, int row, int x) {
    const std::size_t i = (std::size_t(row) * w + x) * 3;
    return {rgb[i + 2], rgb[i + 1], rgb[i]};  // red, green, blue
}

// Upright places raw rows 0-1 in buffer row 4, and raw rows 4-5 in buffer row 0.
TEST(Demosaic, FastSixBySixRowPlacement) {
    const Bytes raw = rampMosaic(6, 6);
    const Bytes up = run(demosaicFast, raw, 6, 6, false, false);
    // Buffer row 4 is built from raw rows 0-1; its first pixel: red s(0,0),
    // greens s(0,1) and s(1,0), blue s(1,1).
    EXPECT_EQ(pixel(up, 6, 4, 0), (std::array<int, 3>{0, (1 + 16) / 2, 17}));
    // Buffer row 0 from raw rows 4-5; pixel 1 window columns 1-2.
    EXPECT_EQ(pixel(up, 6, 0, 1), (std::array<int, 3>{66, (65 + 82) / 2, 81}));
    // The last buffer row and the last column repeat their neighbours.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel(up, 6, 5, x), pixel(up, 6, 4, x));
    for (int row = 0; row < 6; ++row) EXPECT_EQ(pixel(up, 6, row, 5), pixel(up, 6, row, 4));

    // Flipped output keeps raw order, so buffer row y equals upright row 4 - y, and row 5 again
    // repeats row 4.
    const Bytes flip = run(demosaicFast, raw, 6, 6, false, true);
    for (int y = 0; y <= 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel(flip, 6, y, x), pixel(up, 6, 4 - y, x));
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel(flip, 6, 5, x), pixel(flip, 6, 4, x));
}

// 140 + 238 = 378 exceeds a byte; only an `int` sum gives 378 / 2 = 189.
TEST(Demosaic, FastGreenAverageDoesNotWrap) {
    Bytes raw(36, 0);
    raw[1] = 140;  // s(0,1)
    raw[6] = 238;  // s(1,0)
    const Bytes rgb = run(demosaicFast, raw, 6, 6, false, false);
    EXPECT_EQ(pixel(rgb, 6, 4, 0)[1], 189);
}

// `P` maps picture row y to buffer row 5 - y of the upright output.
TEST(Demosaic, HighQualityEdgeBandAndRowHMinus2Blue) {
    const Bytes raw = rampMosaic(6, 6);
    const Bytes rgb = run(demosaicHighQuality, raw, 6, 6, false, false);
    auto P = [&](int y, int x) { return pixel(rgb, 6, 5 - y, x); };
    // Red s(0,0) = 0, green s(0,1) = 1, blue s(1,1) = 17.
    EXPECT_EQ(P(0, 0), (std::array<int, 3>{0, 1, 17}));
    EXPECT_EQ(P(1, 3), (std::array<int, 3>{2, 18, 19}));  // odd row: green of own row, s(1,2)
    // Row H-2 between the edge columns: blue from raw row H-3 ...
    EXPECT_EQ(P(4, 2), (std::array<int, 3>{66, 67, 16 * 3 + 3}));
    EXPECT_EQ(P(4, 3), (std::array<int, 3>{66, 67, 16 * 3 + 3}));
    // ... but in the edge columns from raw row H-1.
    EXPECT_EQ(P(4, 0), (std::array<int, 3>{64, 65, 81}));
    EXPECT_EQ(P(4, 5), (std::array<int, 3>{68, 69, 85}));
}

// At (2,2), th = 200 - 100 - 105 = -5 and tv = 200 - 110 - 100 = -10, so horizontal wins and green
// is -5/4 plus 100; the blue site (3,3) has the same shape.
TEST(Demosaic, HighQualityGreenDivisionsDifferBySiteKind) {
    Bytes raw(36, 100);
    auto set = [&](int y, int x, int v) { raw[std::size_t(y) * 6 + x] = static_cast<std::uint8_t>(v); };
    // Red site (2,2): horizontal term -5, vertical term -10, horizontal wins.
    set(2, 4, 105);
    set(0, 2, 110);
    // Blue site (3,3): the same shape.
    set(3, 5, 105);
    set(1, 3, 110);
    const Bytes rgb = run(demosaicHighQuality, raw, 6, 6, false, false);
    // Truncation gives -1 + 100 = 99, while the blue site's floor gives -2 + 100 = 98.
    EXPECT_EQ(pixel(rgb, 6, 5 - 2, 2)[1], 99);  // -5 / 4 toward zero = -1
    EXPECT_EQ(pixel(rgb, 6, 5 - 3, 3)[1], 98);  // floor(-5 / 4) = -2
}

// Swapping bytes 0 and 2 of the BlueFirst output must reproduce the RedFirst output exactly, for
// both kernels.
TEST(Demosaic, BlueFirstExchangesRedAndBlueAndFlipReversesRows) {
    const int w = 16, h = 10;
    const Bytes raw = randomMosaic(w, h, 5);
    for (Kernel k : {demosaicFast, demosaicHighQuality}) {
        const Bytes red = run(k, raw, w, h, false, false);
        Bytes swapped = run(k, raw, w, h, true, false);
        for (std::size_t i = 0; i < swapped.size(); i += 3) std::swap(swapped[i], swapped[i + 2]);
        EXPECT_EQ(swapped, red);
    }
    const Bytes up = run(demosaicHighQuality, raw, w, h, false, false);
    const Bytes flip = run(demosaicHighQuality, raw, w, h, false, true);
    // Flipped row m must equal upright row h - 1 - m.
    for (int m = 0; m < h; ++m)
        EXPECT_TRUE(
            std::equal(flip.begin() + m * w * 3, flip.begin() + (m + 1) * w * 3, up.begin() + (h - 1 - m) * w * 3));
}

// A null input or output returns 2 and leaves the output bytes as they were.
TEST(Demosaic, NullBuffersAndDegenerateSizes) {
    Bytes raw(16, 9), rgb(48, 0xCD);
    for (Kernel k : {demosaicFast, demosaicHighQuality}) {
        EXPECT_EQ(k(nullptr, 4, 4, rgb.data(), ColourPhase::RedFirst, RowOrder::Upright), 2);
        EXPECT_EQ(k(raw.data(), 4, 4, nullptr, ColourPhase::RedFirst, RowOrder::Upright), 2);
        EXPECT_EQ(rgb, Bytes(48, 0xCD));
        // One-sample-wide pictures have no 2 x 2 window: exact-size buffers,
        // zero output, nothing read or written beyond them.
        for (auto [w, h] : {std::pair{1, 1}, {1, 5}, {5, 1}}) {
            // A width or height of 1 leaves no 2x2 window, so the result is 0 and an all-zero
            // output of exact size.
            Bytes r(std::size_t(w) * h, 200), out(std::size_t(w) * h * 3, 0xCD);
            EXPECT_EQ(k(r.data(), w, h, out.data(), ColourPhase::RedFirst, RowOrder::Flipped), 0);
            EXPECT_EQ(out, Bytes(out.size(), 0));
        }
        // Zero or negative width returns 0 without writing.
        EXPECT_EQ(k(raw.data(), 0, 4, rgb.data(), ColourPhase::RedFirst, RowOrder::Upright), 0);
        EXPECT_EQ(k(raw.data(), -3, 4, rgb.data(), ColourPhase::RedFirst, RowOrder::Upright), 0);
        EXPECT_EQ(rgb, Bytes(48, 0xCD));
    }
}

}  // namespace
}  // namespace tarn::imaging
