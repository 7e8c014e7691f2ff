#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "imaging/kernels/gamma.h"
#include "imaging/kernels/processing_snapshot.h"
#include "qn_usb2.h"

namespace tarn::imaging {

// The per-frame switches and values of a camera: written by the application
// thread through the setters, read by the converting thread once per frame
// through snapshot(). Single values are relaxed atomics; the gamma table sits
// behind a small mutex so it is never seen half-replaced. Defaults:
// everything off, identity gamma table, brightness 0, contrast/hue/saturation
// 100, no mask.
class ProcessingSettings {
public:
    ProcessingSettings() = default;
    ProcessingSettings(const ProcessingSettings&) = delete;
    ProcessingSettings& operator=(const ProcessingSettings&) = delete;

    void setClearView(std::int32_t on) { clearView_.store(on, std::memory_order_relaxed); }
    void setSharpen(std::int32_t on) { sharpen_.store(on, std::memory_order_relaxed); }
    void setMeanRemoval(std::int32_t on) { meanRemoval_.store(on, std::memory_order_relaxed); }
    void setEmboss(std::int32_t on) { emboss_.store(on, std::memory_order_relaxed); }
    void setEdgeDetect(std::int32_t on) { edgeDetect_.store(on, std::memory_order_relaxed); }
    void setGaussBlur(std::int32_t on) { gaussBlur_.store(on, std::memory_order_relaxed); }
    void setBlackWhite(std::int32_t on) { blackWhite_.store(on, std::memory_order_relaxed); }

    // Switch := on; the table is rebuilt from gamma whatever on is.
    void setGammaValue(float gamma, std::int32_t on);
    // Switch := on; copies 256 bytes from table (a null table keeps the old one).
    void setGammaTable(const std::uint8_t* table, std::int32_t on);

    // Switch := on, level := low byte of level.
    void setEnhance(std::uint32_t level, std::int32_t on);
    void setImageProcess(std::int32_t brightness, std::int32_t contrast, std::int32_t hue, std::int32_t saturation,
                         std::int32_t on);
    // The image belongs to the caller (the engine's mask buffer, W*H*3 bytes
    // of the current frame size) and must outlive its registration.
    void setMask(const std::uint8_t* image, std::int32_t on);

    std::int32_t clearView() const { return clearView_.load(std::memory_order_relaxed); }

    // Fills out without allocating.
    void snapshot(ProcessingSnapshot& out) const;

private:
    std::atomic<std::int32_t> clearView_{0};
    std::atomic<std::int32_t> sharpen_{0};
    std::atomic<std::int32_t> meanRemoval_{0};
    std::atomic<std::int32_t> emboss_{0};
    std::atomic<std::int32_t> edgeDetect_{0};
    std::atomic<std::int32_t> gaussBlur_{0};
    std::atomic<std::int32_t> gamma_{0};
    std::atomic<std::int32_t> blackWhite_{0};
    std::atomic<std::int32_t> enhance_{0};
    std::atomic<std::uint8_t> enhanceLevel_{0};
    std::atomic<std::int32_t> imageProcess_{0};
    std::atomic<std::int32_t> brightness_{0};
    std::atomic<std::int32_t> contrast_{100};
    std::atomic<std::int32_t> hue_{100};
    std::atomic<std::int32_t> saturation_{100};
    std::atomic<std::int32_t> mask_{0};
    std::atomic<const std::uint8_t*> maskImage_{nullptr};

    mutable std::mutex mutex_;
    ByteTable gammaTable_ = identityTable();
};

}  // namespace tarn::imaging
