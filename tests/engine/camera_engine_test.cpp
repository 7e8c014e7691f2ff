/*
 * Checks that applying a CapInfo to the capture settings stores the width and height divided by
 * the decimation in Control, clears Mode and Reserved, and keeps Exposure. Bit 0x80 exchanges the
 * width and height in the 24-bit, 40-byte bitmap header.
 */
#include "engine/camera_engine.h"

#include <gtest/gtest.h>

namespace tarn::engine {
namespace {

TEST(CameraEngineSettings, StoredRecordIsDecimatedAndHeaderFollows) {
    CameraEngine engine;
    // Control 0x18 halves, 0x08 quarters and 0x10 divides by eight, with truncation: 1001 / 8 =
    // 125.
    const struct {
        uint32_t w, h;
        uint8_t control;
        uint32_t storedW, storedH;
        int32_t headerW, headerH;
    } cases[] = {
        {1280, 1024, 0x18, 640, 512, 640, 512},
        {1280, 1024, 0x98, 640, 512, 512, 640},  // orientation bit: header exchanged
        {1001, 1536, 0x10, 125, 192, 125, 192},  // factor 8 truncates
        {2048, 1536, 0x08, 512, 384, 512, 384},
    };
    for (const auto& c : cases) {
        CapInfo cap{};
        cap.Width = c.w;
        cap.Height = c.h;
        cap.Control = c.control;
        cap.Mode = 1;
        cap.Reserved = 9;
        cap.Exposure = 33;
        engine.capture().apply(cap);
        const CapInfo stored = engine.capture().get();
        EXPECT_EQ(stored.Width, c.storedW);
        EXPECT_EQ(stored.Height, c.storedH);
        EXPECT_EQ(stored.Mode, 0u);
        EXPECT_EQ(stored.Reserved, 0u);
        EXPECT_EQ(stored.Exposure, 33u);
        const BitmapInfoHeader h = engine.capture().header();
        EXPECT_EQ(h.width, c.headerW);
        EXPECT_EQ(h.height, c.headerH);
        EXPECT_EQ(h.bitCount, 24);
        EXPECT_EQ(h.size, 40u);
    }
}

}  // namespace
}  // namespace tarn::engine
