/*
 * Checks that ProcessingSettings setters show up in the copy that snapshot fills in. It also
 * checks that a snapshot taken while another thread swaps gamma tables never mixes two tables.
 */
#include "imaging/kernels/processing_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarn::imaging {
namespace {

TEST(ProcessingSettings, DefaultsAndSetters) {
    ProcessingSettings s;
    ProcessingSnapshot snap;
    // This is set to −1 so that the check proves snapshot overwrites it with the default of 100.
    snap.contrast = -1;
    s.snapshot(snap);
    EXPECT_FALSE(snap.clearView || snap.sharpen || snap.meanRemoval || snap.emboss || snap.edgeDetect ||
                 snap.gaussBlur || snap.gamma || snap.blackWhite || snap.enhance || snap.imageProcess || snap.mask);
    EXPECT_EQ(snap.brightness, 0);
    EXPECT_EQ(snap.contrast, 100);
    EXPECT_EQ(snap.hue, 100);
    EXPECT_EQ(snap.saturation, 100);

    s.setGammaValue(0.5f, 0);  // the table is rebuilt even when switched off
    s.setGammaTable(nullptr, 1);
    s.snapshot(snap);
    EXPECT_TRUE(snap.gamma);
    // 16 is the gamma 0.5 entry for 0, as in the gamma tests, so the null table kept the one built
    // from the value.
    EXPECT_EQ(snap.gammaTable[0], 16);

    ByteTable inv{};
    for (int k = 0; k < 256; ++k) inv[k] = static_cast<std::uint8_t>(255 - k);
    s.setGammaTable(inv.data(), 7);
    s.setEnhance(0x1234, 1);
    s.setImageProcess(-5, 80, 120, 0, 1);
    const std::uint8_t mask[3] = {1, 2, 3};
    s.setMask(mask, 1);
    s.setClearView(1);
    s.setGaussBlur(1);
    s.snapshot(snap);
    EXPECT_EQ(snap.gammaTable, inv);
    // Only the low byte of 0x1234 is kept.
    EXPECT_EQ(snap.enhanceLevel, 0x34);
    EXPECT_TRUE(snap.enhance && snap.imageProcess && snap.mask && snap.clearView && snap.gaussBlur);
    EXPECT_FALSE(snap.sharpen);
    EXPECT_EQ(snap.brightness, -5);
    EXPECT_EQ(snap.saturation, 0);
    EXPECT_EQ(snap.maskImage, mask);
}

TEST(ProcessingSettings, TableIsNeverSeenTorn) {
    ProcessingSettings s;
    ByteTable tA{}, tB{};
    tA.fill(11);
    tB.fill(22);
    std::atomic<bool> stop{false};
    // Alternates an all-11 and an all-22 table as fast as it can, so a snapshot copied in the
    // middle of a write would hold both values.
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const bool a = (i & 1) != 0;
            s.setGammaTable(a ? tA.data() : tB.data(), 1);
        }
    });
    ProcessingSnapshot snap;
    for (int i = 0; i < 20000; ++i) {
        s.snapshot(snap);
        if (snap.gamma) {
            const auto first = snap.gammaTable[0];
            for (auto v : snap.gammaTable) ASSERT_EQ(v, first);
        }
    }
    stop = true;
    writer.join();
}

}  // namespace
}  // namespace tarn::imaging
