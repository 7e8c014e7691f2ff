/*
 * Tests AutoFlash: a metering shot, then a brightness reading over a central patch of the frame,
 * then a flash shot whose gains, exposure and control bits depend on that reading, with both shots
 * taken through a grab callback. It also checks the size limits that refuse a run before any grab.
 * record fills CapInfo with recognisable offsets, exposure and gains, so the tests can see which
 * fields each shot keeps or replaces.
 */
#include "imaging/control/auto_flash.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/bitmap/bmp_file.h"

namespace tarn::imaging {
namespace {

CapInfo record(uint32_t w, uint32_t h, uint8_t control = 0) {
    CapInfo cap{};
    cap.Width = w;
    cap.Height = h;
    cap.HorizontalOffset = 28;
    cap.VerticalOffset = 16;
    cap.Exposure = 777;
    cap.Gain[0] = cap.Gain[1] = cap.Gain[2] = 9;
    cap.Control = control;
    cap.Mode = 1;
    return cap;
}

TEST(AutoFlash, RefusesPicturesOf60OrLess) {
    const struct {
        uint32_t w, h;
        bool ok;
    } cases[] = {{61, 61, true}, {60, 200, false}, {200, 60, false}, {2048, 1536, true}, {0, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(AutoFlash::accepts(record(c.w, c.h)), c.ok) << c.w << "x" << c.h;
        int grabs = 0;
        // The buffer fits a 2048 x 1536 24-bit frame, so a refusal here comes from the size check,
        // not from the buffer.
        std::vector<uint8_t> rgb(3u * 2048 * 1536);
        const int32_t status = AutoFlash::run(record(c.w, c.h), rgb, [&](const CapInfo&, uint8_t*) {
            ++grabs;
            return 0;
        });
        EXPECT_EQ(status, c.ok ? 0 : AutoFlash::kRefused);
        // An accepted run grabs twice, metering then flash; a refused run grabs nothing.
        EXPECT_EQ(grabs, c.ok ? 2 : 0);
    }
}

TEST(AutoFlash, GainsFollowTheMeteredBrightness) {
    const struct {
        uint8_t m;
        FlashGains g;
    } cases[] = {
        {0, {58, 40, 53}},  {29, {58, 40, 53}}, {30, {48, 29, 44}},
        {60, {48, 29, 44}}, {61, {34, 22, 32}}, {255, {34, 22, 32}},
    };
    for (const auto& c : cases) EXPECT_EQ(AutoFlash::gainsFor(c.m), c.g) << int(c.m);
}

TEST(AutoFlash, ShotSettings) {
    const CapInfo caller = record(1280, 1024, 0xFF);
    const CapInfo metering = AutoFlash::meteringShot(caller);
    EXPECT_EQ(metering.Control, 0xE1);  // no decimation, bits 1-2 cleared, the rest kept
    EXPECT_EQ(metering.Exposure, 250u);
    EXPECT_EQ((FlashGains{metering.Gain[0], metering.Gain[1], metering.Gain[2]}), (FlashGains{48, 29, 44}));
    EXPECT_EQ(metering.Width, 1280u);
    EXPECT_EQ(metering.HorizontalOffset, 28u);
    EXPECT_EQ(metering.Mode, 1u);

    // 0x1E with bits 1 and 2 cleared is 0x18, and 0x19 adds bit 0. Brightness 10 falls in the
    // darkest band, so the flash shot gets exposure 50 and gains {58, 40, 53}.
    const CapInfo flash = AutoFlash::flashShot(record(1280, 1024, 0x1E), 10);
    EXPECT_EQ(flash.Control, 0x19);  // decimation kept, bits 1-2 cleared, flash on
    EXPECT_EQ(flash.Exposure, 50u);
    EXPECT_EQ((FlashGains{flash.Gain[0], flash.Gain[1], flash.Gain[2]}), (FlashGains{58, 40, 53}));
}

TEST(AutoFlash, BrightnessOfThePatch) {
    const uint32_t w = 64, h = 40;
    const std::size_t s = BmpFile::stride24(w);
    const struct {
        const char* name;
        uint8_t b, g, r;
        uint8_t expected;
    } cases[] = {
        {"red weighs 0.3", 0, 0, 100, 30},
        {"green weighs 0.59", 0, 100, 0, 59},
        {"blue weighs 0.11", 100, 0, 0, 11},
        {"grey 60", 60, 60, 60, 60},
        {"grey 61 truncates per pixel", 61, 61, 61, 60},
        {"grey 1 truncates to 0", 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is 64 x 40 with everything at 255 except rows 10 to 29 and columns 10 to 29,
        // so any reading taken outside that patch would raise the result.
        std::vector<uint8_t> rgb(s * h, 255);  // bright outside the patch
        for (std::size_t row = 10; row < 30; ++row)
            for (std::size_t x = 10; x < 30; ++x) {
                rgb[row * s + 3 * x] = c.b;
                rgb[row * s + 3 * x + 1] = c.g;
                rgb[row * s + 3 * x + 2] = c.r;
            }
        EXPECT_EQ(AutoFlash::brightness(rgb, s), c.expected);
    }
    // The patch ends at column 29's third byte, 3 * 29 + 2 = 89, in row 29, so 29 * s + 90 bytes
    // is the smallest buffer brightness accepts.
    std::vector<uint8_t> small(29 * s + 89);
    EXPECT_FALSE(AutoFlash::brightness(small, s).has_value());
    small.resize(29 * s + 90);
    EXPECT_TRUE(AutoFlash::brightness(small, s).has_value());
}

TEST(AutoFlash, RunMetersThenFlashes) {
    // The fake camera answers the metering shot with a dark scene.
    const CapInfo caller = record(640, 480, 0x18 | QN_CONTROL_PHASE);
    std::vector<uint8_t> rgb(AutoFlash::frameBytes(AutoFlash::meteringShot(caller)));
    std::vector<CapInfo> shots;
    const int32_t status = AutoFlash::run(caller, rgb, [&](const CapInfo& shot, uint8_t* out) {
        shots.push_back(shot);
        // The fake camera fills every frame with 20, which falls in the darkest band.
        std::fill(out, out + rgb.size(), uint8_t(20));
        return QN_STATUS_TRANSFER_FAILED;  // failures do not change the result
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(shots.size(), 2u);
    // The metering shot keeps only the phase bit; decimation bits 0x18 are cleared.
    EXPECT_EQ(shots[0].Control, QN_CONTROL_PHASE);
    EXPECT_EQ(shots[1].Control, 0x18 | QN_CONTROL_PHASE | QN_CONTROL_FLASH);
    EXPECT_EQ(shots[1].Gain[0], 58);
    EXPECT_EQ(shots[1].Exposure, 50u);

    std::vector<uint8_t> tooSmall(rgb.size() - 1);
    // A buffer one byte short of the metering frame is refused before any grab.
    EXPECT_EQ(AutoFlash::run(caller, tooSmall, [](const CapInfo&, uint8_t*) { return 0; }), AutoFlash::kRefused);
}

}  // namespace
}  // namespace tarn::imaging
