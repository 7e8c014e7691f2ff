#include "imaging/kernels/frame_converter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <thread>

#include "imaging/kernels/black_white.h"
#include "imaging/kernels/colour_adjust.h"
#include "imaging/kernels/demosaic.h"
#include "imaging/kernels/enhance.h"
#include "imaging/kernels/filter3x3.h"
#include "imaging/kernels/gamma.h"
#include "imaging/kernels/mask.h"
#include "imaging/kernels/rgb_layout.h"

namespace tarn::imaging {

namespace {

struct FilterStep {
    bool on;
    const FilterKernel* kernel;
};

std::array<FilterStep, 5> filterSteps(const ProcessingSnapshot& s) {
    return {{{s.sharpen, &kSharpen},
             {s.meanRemoval, &kMeanRemoval},
             {s.emboss, &kEmboss},
             {s.edgeDetect, &kEdgeDetect},
             {s.gaussBlur, &kGaussBlur}}};
}

int threadsFor(int asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : (cores > 4 ? 4 : static_cast<int>(cores));
}

// Smaller pictures are done before the workers would be awake.
constexpr long long kMinBandedPixels = 65536;
// Bands of at least this many rows where the picture allows (each band
// filters up to ten neighbour rows more), at most this many per thread.
constexpr int kMinBandRows = 48;
constexpr int kMaxBandsPerThread = 8;

}  // namespace

FrameConverter::FrameConverter(int maxRowWidth, int threads)
    : filterScratch_(filterScratchBytes(maxRowWidth > 0 ? maxRowWidth : 0)), threads_(threadsFor(threads)) {}

void FrameConverter::setStatsHook(StatsHook hook, void* context) {
    const std::lock_guard lock(mutex_);
    statsHook_ = hook;
    statsContext_ = context;
}

bool FrameConverter::convertFrame(const CapInfo& cap, std::uint8_t* rgb, const ProcessingSettings& settings) {
    const bool transposed = (cap.Control & QN_CONTROL_ORIENTATION) != 0;
    const std::uint32_t w = transposed ? cap.Height : cap.Width;
    const std::uint32_t h = transposed ? cap.Width : cap.Height;
    // Sizes beyond int range cannot describe a real buffer; leave them alone.
    if (w > static_cast<std::uint32_t>(INT_MAX / 3) || h > static_cast<std::uint32_t>(INT_MAX)) return false;
    return convert(cap.Buffer, static_cast<int>(w), static_cast<int>(h), rgb, (cap.Control & QN_CONTROL_PHASE) != 0,
                   (cap.Control & QN_CONTROL_FLIP) != 0, true, settings);
}

bool FrameConverter::convertRawToRgb(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, bool blueFirst,
                                     const ProcessingSettings& settings) {
    if (width > INT_MAX / 3) return false;
    return convert(raw, width, height, rgb, blueFirst, false, false, settings);
}

bool FrameConverter::convert(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, bool blueFirst,
                             bool flipped, bool fullChain, const ProcessingSettings& settings) {
    if (raw == nullptr || rgb == nullptr || width <= 0 || height <= 0) return false;
    const std::lock_guard lock(mutex_);
    settings.snapshot(snapshot_);
    const ColourPhase phase = blueFirst ? ColourPhase::BlueFirst : ColourPhase::RedFirst;
    const RowOrder order = flipped ? RowOrder::Flipped : RowOrder::Upright;
    if (snapshot_.clearView)
        demosaicHighQuality(raw, width, height, rgb, phase, order);
    else
        demosaicFast(raw, width, height, rgb, phase, order);
    runChain(rgb, width, height, fullChain);
    if (fullChain && statsHook_ != nullptr) statsHook_(statsContext_, raw, rgb, width, height, blueFirst);
    return true;
}

bool FrameConverter::bandsWorthIt(int width, int height, bool fullChain) const {
    const ProcessingSnapshot& s = snapshot_;
    if (threads_ < 2 || static_cast<long long>(width) * height < kMinBandedPixels) return false;
    bool heavy = s.imageProcess || (fullChain && s.enhance);
    for (const auto& f : filterSteps(s)) heavy = heavy || f.on;
    return heavy;
}

void FrameConverter::runChain(std::uint8_t* rgb, int width, int height, bool fullChain) {
    const ProcessingSnapshot& s = snapshot_;
    const bool filters = filterScratch_.size() >= filterScratchBytes(width);
    if (bandsWorthIt(width, height, fullChain)) {
        if (!workers_) workers_ = std::make_unique<BandWorkers>(threads_);
        // More bands than threads, so a thread kept off the processor leaves
        // little for the others to wait for. With filters, each band works on a copy of its rows with
        // as many neighbour rows on each side as there are filters (plus the
        // filter's two saved rows), all copied here before any band writes;
        // the scratch grows only when a larger picture comes.
        const int bands = std::clamp(height / kMinBandRows, threads_, kMaxBandsPerThread * threads_);
        int filterCount = 0;
        if (filters)
            for (const auto& f : filterSteps(s)) filterCount += f.on;
        const std::size_t rowBytes = rgbRowBytes(width);
        const std::size_t mostRows = std::size_t(height + bands - 1) / std::size_t(bands);
        const std::size_t slot = filterCount == 0 ? 0 : (mostRows + 2 * std::size_t(filterCount) + 2) * rowBytes;
        if (bandScratch_.size() < slot * std::size_t(bands)) bandScratch_.resize(slot * std::size_t(bands));
        bandFrame_ = {rgb, width, height, fullChain, filterCount, slot, bands};
        if (filterCount > 0)
            for (int b = 0; b < bands; ++b) {
                const BandRows r = bandRows(bandFrame_, b);
                std::memcpy(bandScratch_.data() + std::size_t(b) * slot, rgb + rowBytes * std::size_t(r.e0),
                            rowBytes * std::size_t(r.e1 - r.e0));
            }
        workers_->run(&FrameConverter::runBand, this, bands);
        return;
    }

    const std::size_t bytes = rgbBufferBytes(width, height);
    if (s.gamma) applyByteTable(rgb, bytes, s.gammaTable);
    if (filters)
        for (const auto& f : filterSteps(s))
            if (f.on) applyFilter3x3(rgb, width, height, *f.kernel, filterScratch_.data(), filterScratch_.size());
    if (s.blackWhite) applyBlackWhite(rgb, width, height);
    if (fullChain && s.enhance) applyEnhance(rgb, width, height, s.enhanceLevel);
    if (s.imageProcess) {
        applyBrightnessContrast(rgb, width, height, s.brightness, s.contrast);
        applyHueSaturation(rgb, width, height, s.hue, s.saturation);
    }
    if (fullChain && s.mask) applyMask(rgb, s.maskImage, bytes);
}

FrameConverter::BandRows FrameConverter::bandRows(const BandFrame& f, int band) {
    BandRows r;
    r.y0 = static_cast<int>(static_cast<long long>(f.height) * band / f.bands);
    r.y1 = static_cast<int>(static_cast<long long>(f.height) * (band + 1) / f.bands);
    r.e0 = r.y0 - f.filters > 0 ? r.y0 - f.filters : 0;
    r.e1 = r.y1 + f.filters < f.height ? r.y1 + f.filters : f.height;
    return r;
}

// The same chain on the band's rows y0..y1-1. With filters, gamma and the
// filters run on the band's copy (rows e0..e1-1) as on a picture of its own:
// each filter spoils one more copied row at the copy's edges, never one of
// the band's, and at the picture's edges the copy's border rows are the
// picture's. Then the band's rows go back and the rest runs in place.
void FrameConverter::runBand(void* self, int band) {
    auto* c = static_cast<FrameConverter*>(self);
    const BandFrame& f = c->bandFrame_;
    const ProcessingSnapshot& s = c->snapshot_;
    const BandRows r = bandRows(f, band);
    const int rows = r.y1 - r.y0;
    if (rows <= 0) return;
    const std::size_t rowBytes = rgbRowBytes(f.width);
    std::uint8_t* rgb = f.rgb + rowBytes * std::size_t(r.y0);
    const std::size_t bytes = rowBytes * std::size_t(rows);

    if (f.filters > 0) {
        std::uint8_t* copy = c->bandScratch_.data() + std::size_t(band) * f.slot;
        const int copyRows = r.e1 - r.e0;
        std::uint8_t* scratch = copy + rowBytes * std::size_t(copyRows);
        if (s.gamma) applyByteTable(copy, rowBytes * std::size_t(copyRows), s.gammaTable);
        for (const auto& step : filterSteps(s))
            if (step.on) applyFilter3x3(copy, f.width, copyRows, *step.kernel, scratch, 2 * rowBytes);
        std::memcpy(rgb, copy + rowBytes * std::size_t(r.y0 - r.e0), bytes);
    } else if (s.gamma) {
        applyByteTable(rgb, bytes, s.gammaTable);
    }
    if (s.blackWhite) applyBlackWhite(rgb, f.width, rows);
    if (f.fullChain && s.enhance) applyEnhance(rgb, f.width, rows, s.enhanceLevel);
    if (s.imageProcess) {
        applyBrightnessContrast(rgb, f.width, rows, s.brightness, s.contrast);
        applyHueSaturation(rgb, f.width, rows, s.hue, s.saturation);
    }
    if (f.fullChain && s.mask && s.maskImage != nullptr)
        applyMask(rgb, s.maskImage + rowBytes * std::size_t(r.y0), bytes);
}

}  // namespace tarn::imaging
