#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/kernels/band_workers.h"
#include "imaging/kernels/processing_settings.h"
#include "imaging/kernels/processing_snapshot.h"
#include "qn_usb2.h"

namespace tarn::imaging {

// Raw frame to RGB buffer plus the operation chain, in this order: kernel,
// gamma, sharpen, mean removal, emboss, edge detect, Gaussian blur,
// black-and-white, enhancement, brightness/contrast then hue/saturation,
// mask. The callbacks on the finished picture are the engine's business.
//
// Holds the filters' scratch rows, reserved once for pictures up to
// maxRowWidth pixels wide; wider pictures are converted and processed by
// every other step, but the 3 x 3 filters are skipped for them. One call runs
// at a time (an internal mutex), so the capture thread and an application
// thread may share a converter.
//
// With a heavy chain (a filter, enhancement or brightness/contrast/hue/
// saturation) on a large picture, the chain runs in row bands on up to
// `threads` threads (0: one per processor core, at most 4): the converting
// thread and workers started at the first such frame; their scratch grows
// only when a larger picture comes. The kernel and the light chain stay on
// the converting thread.
class FrameConverter {
public:
    explicit FrameConverter(int maxRowWidth = static_cast<int>(QN_SENSOR_WIDTH), int threads = 0);
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // The frame conversion: cap.Buffer holds the raw frame of cap.Width x
    // cap.Height samples (already decimated; exchanged when the orientation
    // bit is set); the Control byte picks phase and row order, ClearView the
    // quality. rgb receives W*H*3 bytes. Null raw or rgb, or sizes no
    // buffer can have: nothing happens (false).
    bool convertFrame(const CapInfo& cap, std::uint8_t* rgb, const ProcessingSettings& settings);

    // The caller-buffer path: upright kernels only, phase from blueFirst,
    // the chain without enhancement and mask. Null raw or rgb: nothing
    // happens (false).
    bool convertRawToRgb(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, bool blueFirst,
                         const ProcessingSettings& settings);

    // Called in the frame conversion only, on the converting thread, after
    // the chain and before the frame callback, with the mosaic the picture
    // was made from (width x height, upright) and the picture.
    using StatsHook = void (*)(void* context, const std::uint8_t* raw, const std::uint8_t* rgb, int width, int height,
                               bool blueFirst);
    void setStatsHook(StatsHook hook, void* context);

    // Keeps conversions out while the caller changes a buffer they read
    // (the mask image).
    [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }

private:
    bool convert(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, bool blueFirst, bool flipped,
                 bool fullChain, const ProcessingSettings& settings);
    void runChain(std::uint8_t* rgb, int width, int height, bool fullChain);
    bool bandsWorthIt(int width, int height, bool fullChain) const;
    static void runBand(void* self, int band);

    // The frame the bands work on, set before each banded run.
    struct BandFrame {
        std::uint8_t* rgb;
        int width, height;
        bool fullChain;
        int filters;       // filters on (0 when the picture is too wide for them)
        std::size_t slot;  // scratch bytes per band
        int bands;
    };
    // A band's rows y0..y1-1, and those of its copy, e0..e1-1.
    struct BandRows {
        int y0, y1, e0, e1;
    };
    static BandRows bandRows(const BandFrame& f, int band);

    std::mutex mutex_;
    std::vector<std::uint8_t> filterScratch_;
    const int threads_;
    std::vector<std::uint8_t> bandScratch_;  // per band: a copy of its rows with neighbours, two saved rows
    BandFrame bandFrame_{};
    std::unique_ptr<BandWorkers> workers_;  // last: stopped before what they use goes
    ProcessingSnapshot snapshot_;
    StatsHook statsHook_ = nullptr;
    void* statsContext_ = nullptr;
};

}  // namespace tarn::imaging
