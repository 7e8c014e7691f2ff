/*
 * Checks that `FrameConverter` turns a raw frame into RGB and applies the processing chain exactly
 * as the single kernels do, one after another in a fixed order. `expectedChain` replays that order
 * from a `ProcessingSnapshot` taken from the same `ProcessingSettings`. The tests cover the
 * demosaic choice from the control bits, every switch turned on, row bands on several threads, the
 * step order, null buffers, and pictures wider than the scratch rows.
 */
#include "imaging/kernels/frame_converter.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "imaging/kernels/black_white.h"
#include "imaging/kernels/colour_adjust.h"
#include "imaging/kernels/demosaic.h"
#include "imaging/kernels/enhance.h"
#include "imaging/kernels/filter3x3.h"
#include "imaging/kernels/gamma.h"
#include "imaging/kernels/mask.h"

namespace tarn::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(gen());
    return b;
}

// The returned `CapInfo` points into `raw`, so `raw` must outlive its use.
CapInfo capFor(Bytes& raw, std::uint32_t w, std::uint32_t h, std::uint8_t control) {
    CapInfo cap{};
    cap.Buffer = raw.data();
    cap.Width = w;
    cap.Height = h;
    cap.Control = control;
    return cap;
}

// What the chain must produce, step by step in its fixed order.
Bytes expectedChain(Bytes rgb, int w, int h, const ProcessingSnapshot& s, bool full) {
    // One scratch buffer is reused for all five filters, since each filter finishes before the
    // next starts.
    Bytes scratch(filterScratchBytes(w));
    if (s.gamma) applyByteTable(rgb.data(), rgb.size(), s.gammaTable);
    if (s.sharpen) applyFilter3x3(rgb.data(), w, h, kSharpen, scratch.data(), scratch.size());
    if (s.meanRemoval) applyFilter3x3(rgb.data(), w, h, kMeanRemoval, scratch.data(), scratch.size());
    if (s.emboss) applyFilter3x3(rgb.data(), w, h, kEmboss, scratch.data(), scratch.size());
    if (s.edgeDetect) applyFilter3x3(rgb.data(), w, h, kEdgeDetect, scratch.data(), scratch.size());
    if (s.gaussBlur) applyFilter3x3(rgb.data(), w, h, kGaussBlur, scratch.data(), scratch.size());
    if (s.blackWhite) applyBlackWhite(rgb.data(), w, h);
    // Enhancement and the mask apply only when `full` is set, which is the `convertFrame` path.
    // The caller-buffer path passes false.
    if (full && s.enhance) applyEnhance(rgb.data(), w, h, s.enhanceLevel);
    if (s.imageProcess) {
        // Brightness and contrast run before hue and saturation, under the single `imageProcess`
        // switch.
        applyBrightnessContrast(rgb.data(), w, h, s.brightness, s.contrast);
        applyHueSaturation(rgb.data(), w, h, s.hue, s.saturation);
    }
    if (full && s.mask) applyMask(rgb.data(), s.maskImage, rgb.size());
    return rgb;
}

void switchEverythingOn(ProcessingSettings& s, const std::uint8_t* mask) {
    s.setGammaValue(0.7f, 1);
    s.setSharpen(1);
    s.setMeanRemoval(1);
    s.setEmboss(1);
    s.setEdgeDetect(1);
    s.setGaussBlur(1);
    s.setBlackWhite(1);
    s.setEnhance(60, 1);
    s.setImageProcess(10, 120, 90, 130, 1);
    s.setMask(mask, 1);
}

TEST(FrameConverter, DefaultSettingsGiveTheFastKernelOutput) {
    const int w = 16, h = 8;
    // One raw byte per pixel. With control 0 and default settings, the expected output is the fast
    // demosaic with red first and upright rows.
    Bytes raw = randomBytes(w * h, 1);
    ProcessingSettings settings;
    FrameConverter conv;
    Bytes rgb(w * h * 3), expected(w * h * 3);
    EXPECT_TRUE(conv.convertFrame(capFor(raw, w, h, 0), rgb.data(), settings));
    demosaicFast(raw.data(), w, h, expected.data(), ColourPhase::RedFirst, RowOrder::Upright);
    EXPECT_EQ(rgb, expected);

    // Control bits: phase, flip; ClearView picks the high-quality kernel;
    // the orientation bit exchanges width and height.
    settings.setClearView(1);
    const std::uint8_t control = QN_CONTROL_PHASE | QN_CONTROL_FLIP | QN_CONTROL_ORIENTATION;
    // With the orientation bit set, the capture is given as h×w. The expected picture is still
    // demosaiced at w×h.
    EXPECT_TRUE(conv.convertFrame(capFor(raw, h, w, control), rgb.data(), settings));
    demosaicHighQuality(raw.data(), w, h, expected.data(), ColourPhase::BlueFirst, RowOrder::Flipped);
    EXPECT_EQ(rgb, expected);
}

// Widths 10 and 6 are not multiples of 4: with bitmap-stride rows the chain
// would run past these exact-size buffers (caught under AddressSanitizer).
TEST(FrameConverter, EverySwitchOnFollowsTheFixedOrder) {
    for (auto [w, h] : {std::pair{16, 12}, {10, 6}, {6, 10}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const std::size_t bytes = std::size_t(w) * h * 3;
        Bytes raw = randomBytes(std::size_t(w) * h, 2);
        const Bytes mask = randomBytes(bytes, 3);
        ProcessingSettings settings;
        switchEverythingOn(settings, mask.data());
        ProcessingSnapshot snap;
        // The snapshot is taken from the same settings the converter reads, so both use identical
        // values.
        settings.snapshot(snap);

        FrameConverter conv;
        Bytes rgb(bytes);
        EXPECT_TRUE(conv.convertFrame(capFor(raw, w, h, 0), rgb.data(), settings));
        Bytes kernel(bytes);
        demosaicFast(raw.data(), w, h, kernel.data(), ColourPhase::RedFirst, RowOrder::Upright);
        EXPECT_EQ(rgb, expectedChain(kernel, w, h, snap, true));

        // The caller-buffer path: upright only, no enhancement, no mask.
        Bytes out(bytes);
        // The reference for this path is demosaiced with blue first, upright.
        EXPECT_TRUE(conv.convertRawToRgb(raw.data(), w, h, out.data(), true, settings));
        demosaicFast(raw.data(), w, h, kernel.data(), ColourPhase::BlueFirst, RowOrder::Upright);
        EXPECT_EQ(out, expectedChain(kernel, w, h, snap, false));
    }
}

// Large pictures run the chain in row bands on several threads: the result
// must be the one-thread chain exactly (filter rows at band edges read their
// unfiltered neighbours), for uneven bands, odd widths, bands without
// interior rows and pictures too wide for the filters.
TEST(FrameConverter, BandsOnSeveralThreadsGiveTheOneThreadResult) {
    const struct {
        int w, h;
        bool everything;
    } cases[] = {{400, 200, true}, {257, 301, true}, {257, 301, false},
                 {3, 30000, true}, {70000, 1, true}, {2100, 40, true}};
    for (const auto& c : cases)
        for (int threads : {2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threads " << threads);
            const std::size_t bytes = std::size_t(c.w) * c.h * 3;
            Bytes raw = randomBytes(std::size_t(c.w) * c.h, 5);
            const Bytes mask = randomBytes(bytes, 6);
            ProcessingSettings settings;
            if (c.everything) {
                switchEverythingOn(settings, mask.data());
            } else {  // neighbouring filters only
                settings.setSharpen(1);
                settings.setEdgeDetect(1);
                settings.setGaussBlur(1);
            }
            ProcessingSnapshot snap;
            settings.snapshot(snap);

            // The first argument caps the width the filters will handle. Widths above 2048 skip
            // them, as handled below.
            FrameConverter conv(2048, threads);
            Bytes rgb(bytes);
            // Two frames run through the same converter, so any state it keeps between frames must
            // not change the second result.
            for (int frame = 0; frame < 2; ++frame) conv.convertFrame(capFor(raw, c.w, c.h, 0), rgb.data(), settings);
            Bytes kernel(bytes);
            demosaicFast(raw.data(), c.w, c.h, kernel.data(), ColourPhase::RedFirst, RowOrder::Upright);
            Bytes expected = kernel;
            if (c.w <= 2048)
                expected = expectedChain(kernel, c.w, c.h, snap, true);
            else {  // too wide for the scratch rows: every step but the filters
                // At 70000 pixels wide, only the filters are dropped from the expected chain.
                // Every other step still runs.
                snap.sharpen = snap.meanRemoval = snap.emboss = snap.edgeDetect = snap.gaussBlur = false;
                expected = expectedChain(kernel, c.w, c.h, snap, true);
            }
            EXPECT_TRUE(rgb == expected);
        }
}

TEST(FrameConverter, StepOrderMatters) {
    // Gamma before black-and-white: the grey of the mapped bytes, not the
    // mapped grey. A picture where the two orders differ.
    const int w = 8, h = 4;
    Bytes raw = randomBytes(w * h, 4);
    ProcessingSettings settings;
    ByteTable table{};
    // The table squares each byte: k*k/255. For example, 128 maps to 64. This non-linear curve
    // makes the two orders give different greys.
    for (int k = 0; k < 256; ++k) table[k] = static_cast<std::uint8_t>((k * k) / 255);
    settings.setGammaTable(table.data(), 1);
    settings.setBlackWhite(1);
    FrameConverter conv;
    Bytes rgb(w * h * 3), kernel(w * h * 3);
    conv.convertFrame(capFor(raw, w, h, 0), rgb.data(), settings);
    demosaicFast(raw.data(), w, h, kernel.data(), ColourPhase::RedFirst, RowOrder::Upright);
    // The wrong order is black-and-white first, then the table. The test expects the converter's
    // output to differ from it.
    Bytes wrongOrder = kernel;
    applyBlackWhite(wrongOrder.data(), w, h);
    applyByteTable(wrongOrder.data(), wrongOrder.size(), table);
    applyByteTable(kernel.data(), kernel.size(), table);
    applyBlackWhite(kernel.data(), w, h);
    EXPECT_EQ(rgb, kernel);
    EXPECT_NE(rgb, wrongOrder);
}

TEST(FrameConverter, NullBuffersWriteNothing) {
    // The output is pre-filled with 0xAB, so any write by a refused call would show.
    Bytes raw(64, 10), rgb(64 * 3, 0xAB);
    ProcessingSettings settings;
    FrameConverter conv;
    EXPECT_FALSE(conv.convertRawToRgb(raw.data(), 8, 8, nullptr, false, settings));
    EXPECT_FALSE(conv.convertRawToRgb(nullptr, 8, 8, rgb.data(), false, settings));
    CapInfo cap = capFor(raw, 8, 8, 0);
    cap.Buffer = nullptr;
    EXPECT_FALSE(conv.convertFrame(cap, rgb.data(), settings));
    EXPECT_EQ(rgb, Bytes(64 * 3, 0xAB));
}

TEST(FrameConverter, PicturesWiderThanTheScratchSkipOnlyTheFilters) {
    const int w = 12, h = 6;
    Bytes raw = randomBytes(w * h, 5);
    ProcessingSettings settings;
    settings.setSharpen(1);
    settings.setBlackWhite(1);
    // Scratch rows for 8 pixels are too narrow for the 12-pixel picture. The expected output keeps
    // black-and-white but has no sharpen.
    FrameConverter narrow(8);
    Bytes rgb(w * h * 3), expected(w * h * 3);
    narrow.convertFrame(capFor(raw, w, h, 0), rgb.data(), settings);
    demosaicFast(raw.data(), w, h, expected.data(), ColourPhase::RedFirst, RowOrder::Upright);
    applyBlackWhite(expected.data(), w, h);
    EXPECT_EQ(rgb, expected);
}

}  // namespace
}  // namespace tarn::imaging
