/*
 * Implements the setters and the per-frame read of ProcessingSettings. Single values go through
 * relaxed atomics with no ordering between them, so one snapshot may mix an old and a new value of
 * different settings; only the gamma switch and table, written and read under mutex_, always stay
 * paired.
 */
#include "imaging/kernels/processing_settings.h"

#include <algorithm>

namespace tarn::imaging {

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
}

void ProcessingSettings::setGammaValue(float gamma, std::int32_t on) {
    // Building the table before taking the lock keeps the pow loop from holding up a snapshot.
    const ByteTable table = gammaTableFromValue(gamma);
    const std::lock_guard lock(mutex_);
    gammaTable_ = table;
    gamma_.store(on, relaxed);
}

void ProcessingSettings::setGammaTable(const std::uint8_t* table, std::int32_t on) {
    const std::lock_guard lock(mutex_);
    // A null table changes only the switch; otherwise exactly 256 bytes are read from the caller.
    if (table != nullptr) std::copy_n(table, gammaTable_.size(), gammaTable_.begin());
    gamma_.store(on, relaxed);
}

void ProcessingSettings::setEnhance(std::uint32_t level, std::int32_t on) {
    // Only the low byte is kept: level 0x1FF stores 0xFF.
    enhanceLevel_.store(static_cast<std::uint8_t>(level & 0xFFu), relaxed);
    enhance_.store(on, relaxed);
}

void ProcessingSettings::setImageProcess(std::int32_t brightness, std::int32_t contrast, std::int32_t hue,
                                         std::int32_t saturation, std::int32_t on) {
    brightness_.store(brightness, relaxed);
    contrast_.store(contrast, relaxed);
    hue_.store(hue, relaxed);
    saturation_.store(saturation, relaxed);
    imageProcess_.store(on, relaxed);
}

void ProcessingSettings::setMask(const std::uint8_t* image, std::int32_t on) {
    // Only the pointer is stored; its bytes are read later through the snapshot, so the buffer
    // must stay valid while registered.
    maskImage_.store(image, relaxed);
    mask_.store(on, relaxed);
}

void ProcessingSettings::snapshot(ProcessingSnapshot& out) const {
    out.clearView = clearView_.load(relaxed) != 0;
    out.sharpen = sharpen_.load(relaxed) != 0;
    out.meanRemoval = meanRemoval_.load(relaxed) != 0;
    out.emboss = emboss_.load(relaxed) != 0;
    out.edgeDetect = edgeDetect_.load(relaxed) != 0;
    out.gaussBlur = gaussBlur_.load(relaxed) != 0;
    out.blackWhite = blackWhite_.load(relaxed) != 0;
    out.enhance = enhance_.load(relaxed) != 0;
    out.enhanceLevel = enhanceLevel_.load(relaxed);
    out.imageProcess = imageProcess_.load(relaxed) != 0;
    out.brightness = brightness_.load(relaxed);
    out.contrast = contrast_.load(relaxed);
    out.hue = hue_.load(relaxed);
    out.saturation = saturation_.load(relaxed);
    out.mask = mask_.load(relaxed) != 0;
    out.maskImage = maskImage_.load(relaxed);
    // Switch and table are read under the lock that their setters hold, so a
    // frame never pairs a new switch with the old table.
    const std::lock_guard lock(mutex_);
    out.gamma = gamma_.load(relaxed) != 0;
    // With gamma off the table is not copied, and out keeps whatever table it already held.
    if (out.gamma) out.gammaTable = gammaTable_;
}

}  // namespace tarn::imaging
