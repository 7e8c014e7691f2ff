/*
 * Checks `applyEnhance` on single BGR pixels against a fixed table, and checks that level 0 leaves
 * a small picture unchanged while a non-zero level changes it. The table comments show where an
 * intermediate saturation wraps as a byte.
 */
#include "imaging/enhance.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tarn::imaging {
namespace {

using P = std::array<int, 3>;

// Wraps one pixel in an exact-size 1x1 buffer and reads it back in the same blue, green, red
// order.
P enhance(P bgr, int level) {
    std::vector<std::uint8_t> px{std::uint8_t(bgr[0]), std::uint8_t(bgr[1]), std::uint8_t(bgr[2])};
    applyEnhance(px.data(), 1, 1, static_cast<std::uint8_t>(level));
    return {px[0], px[1], px[2]};
}

// The level is passed as a byte, so 255 is the largest setting tried.
TEST(Enhance, Cases) {
    const struct {
        P in;
        int level;
        P out;
    } cases[] = {
        {{100, 100, 100}, 50, {80, 80, 119}},  // grey gains saturation 50 at hue 0: red tint
        {{8, 57, 156}, 40, {77, 80, 86}},      // s = 230 wraps to 14: nearly grey
        {{0, 255, 0}, 1, {127, 127, 127}},     // s = 255 wraps to 0
        {{30, 60, 200}, 25, {18, 50, 211}},
        {{250, 10, 128}, 90, {168, 91, 127}},
        {{12, 200, 199}, 255, {12, 197, 199}},
    };
    for (const auto& c : cases) EXPECT_EQ(enhance(c.in, c.level), c.out) << c.level;
}

// Level 0 must be an exact no-op; level 30 must then change at least one byte of the same buffer.
TEST(Enhance, LevelZeroLeavesPictureUnchanged) {
    std::vector<std::uint8_t> rgb(6 * 2 * 3);
    // `i * 37` cut to a byte spreads values over the whole range with no two neighbours equal.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37);
    const auto before = rgb;
    applyEnhance(rgb.data(), 6, 2, 0);
    EXPECT_EQ(rgb, before);
    applyEnhance(rgb.data(), 6, 2, 30);  // width 6: exact-size buffer
    EXPECT_NE(rgb, before);
}

}  // namespace
}  // namespace tarn::imaging
