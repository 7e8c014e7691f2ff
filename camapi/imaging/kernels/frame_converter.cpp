#include "imaging/kernels/frame_converter.h"

#include <climits>
#include <cstddef>

#include "imaging/kernels/black_white.h"
#include "imaging/kernels/colour_adjust.h"
#include "imaging/kernels/demosaic.h"
#include "imaging/kernels/enhance.h"
#include "imaging/kernels/filter3x3.h"
#include "imaging/kernels/gamma.h"
#include "imaging/kernels/mask.h"
#include "imaging/kernels/rgb_layout.h"

namespace tarn::imaging {

FrameConverter::FrameConverter(int maxRowWidth)
    : filterScratch_(filterScratchBytes(maxRowWidth > 0 ? maxRowWidth : 0)) {}

void FrameConverter::setMarksHook(MarksHook hook, void* context) {
    const std::lock_guard lock(mutex_);
    marksHook_ = hook;
    marksContext_ = context;
}

int FrameConverter::convertFrame(const CapInfo& cap, std::uint8_t* rgb, const ProcessingSettings& settings) {
    const bool transposed = (cap.Control & QN_CONTROL_ORIENTATION) != 0;
    const std::uint32_t w = transposed ? cap.Height : cap.Width;
    const std::uint32_t h = transposed ? cap.Width : cap.Height;
    // Sizes beyond int range cannot describe a real buffer; leave them alone.
    if (w > static_cast<std::uint32_t>(INT_MAX / 3) || h > static_cast<std::uint32_t>(INT_MAX)) return 0;
    convert(cap.Buffer, static_cast<int>(w), static_cast<int>(h), rgb, (cap.Control & QN_CONTROL_PHASE) != 0,
            (cap.Control & QN_CONTROL_FLIP) != 0, true, settings);
    return 0;
}

int FrameConverter::convertRawToRgb(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, bool blueFirst,
                                    const ProcessingSettings& settings) {
    if (width > INT_MAX / 3) return 0;
    convert(raw, width, height, rgb, blueFirst, false, false, settings);
    return 0;
}

void FrameConverter::convert(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, bool blueFirst,
                             bool flipped, bool fullChain, const ProcessingSettings& settings) {
    if (raw == nullptr || rgb == nullptr || width <= 0 || height <= 0) return;
    FrameCallback frameCallback;
    void* frameUser;
    MarksHook marksHook;
    void* marksContext;
    {
        const std::lock_guard lock(mutex_);
        settings.snapshot(snapshot_);
        const ColourPhase phase = blueFirst ? ColourPhase::BlueFirst : ColourPhase::RedFirst;
        const RowOrder order = flipped ? RowOrder::Flipped : RowOrder::Upright;
        if (snapshot_.clearView)
            demosaicHighQuality(raw, width, height, rgb, phase, order);
        else
            demosaicFast(raw, width, height, rgb, phase, order);
        runChain(rgb, width, height, fullChain);
        frameCallback = snapshot_.frameCallback;
        frameUser = snapshot_.frameUser;
        marksHook = marksHook_;
        marksContext = marksContext_;
    }
    // User code runs without the converter's lock: it may call the library
    // again, conversions and mask changes included. rgb belongs to this call.
    if (frameCallback != nullptr) frameCallback(rgb, frameUser);
    if (marksHook != nullptr) marksHook(marksContext, rgb, width, height);
}

void FrameConverter::runChain(std::uint8_t* rgb, int width, int height, bool fullChain) {
    const ProcessingSnapshot& s = snapshot_;
    const std::size_t bytes = rgbBufferBytes(width, height);
    if (s.gamma) applyByteTable(rgb, bytes, s.gammaTable);

    const struct {
        bool on;
        const FilterKernel& kernel;
    } filters[] = {{s.sharpen, kSharpen},
                   {s.meanRemoval, kMeanRemoval},
                   {s.emboss, kEmboss},
                   {s.edgeDetect, kEdgeDetect},
                   {s.gaussBlur, kGaussBlur}};
    for (const auto& f : filters)
        if (f.on) applyFilter3x3(rgb, width, height, f.kernel, filterScratch_.data(), filterScratch_.size());

    if (s.blackWhite) applyBlackWhite(rgb, width, height);
    if (fullChain && s.enhance) applyEnhance(rgb, width, height, s.enhanceLevel);
    if (s.imageProcess) {
        applyBrightnessContrast(rgb, width, height, s.brightness, s.contrast);
        applyHueSaturation(rgb, width, height, s.hue, s.saturation);
    }
    if (fullChain && s.mask) applyMask(rgb, s.maskImage, bytes);
}

}  // namespace tarn::imaging
