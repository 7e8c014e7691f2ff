/*
 * Checks applyMask: each byte gains its mask byte, capped at 255 (17 + 238, 255 + 1), and a null
 * mask leaves the bytes as they are.
 */
#include "imaging/kernels/mask.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarn::imaging {
namespace {

TEST(Mask, SaturatingAddPerByte) {
    std::vector<std::uint8_t> rgb{100, 100, 0, 255, 17, 3, 9};
    const std::vector<std::uint8_t> mask{200, 0, 255, 1, 238, 252, 0};
    applyMask(rgb.data(), mask.data(), rgb.size());
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{255, 100, 255, 255, 255, 255, 9}));
    applyMask(rgb.data(), nullptr, rgb.size());
    EXPECT_EQ(rgb[1], 100);
}

}  // namespace
}  // namespace tarn::imaging
