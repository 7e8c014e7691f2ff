/*
 * Runs an automatic flash through the caller's grab function. A metering frame is taken with fixed
 * gains and exposure, its mean brightness over a 20x20 patch is measured, and then a flash frame
 * is taken with gains chosen by that brightness. Both frames land in the one caller buffer, the
 * second over the first, so run first checks that the buffer holds the larger of the two.
 */
#include "imaging/control/auto_flash.h"

#include <algorithm>

#include "imaging/bitmap/bitmap_info_header.h"

namespace tarn::imaging {

namespace {

constexpr uint8_t kDecimationAndSpare = 0x1E;  // bits 1-4
constexpr uint8_t kSpare = 0x06;               // bits 1-2
constexpr uint32_t kPatchStart = 10;
constexpr uint32_t kPatchSize = 20;

void setGains(CapInfo& cap, FlashGains g) {
    cap.Gain[0] = g.red;
    cap.Gain[1] = g.green;
    cap.Gain[2] = g.blue;
}

}  // namespace

bool AutoFlash::accepts(const CapInfo& record) { return record.Width >= kMinimumSize && record.Height >= kMinimumSize; }

CapInfo AutoFlash::meteringShot(const CapInfo& record) {
    CapInfo shot = record;
    shot.Control = uint8_t(record.Control & ~kDecimationAndSpare);
    setGains(shot, kMeteringGains);
    shot.Exposure = kMeteringExposure;
    return shot;
}

std::optional<uint8_t> AutoFlash::brightness(std::span<const uint8_t> rgb, std::size_t stride) {
    const std::size_t end = kPatchStart + kPatchSize;
    // The patch covers rows and columns 10..29. That needs a stride of at least 90 bytes and a
    // buffer reaching byte 90 of row 29: with stride 300, 29 x 300 + 90 = 8790 bytes.
    if (stride < 3 * end || rgb.size() < (end - 1) * stride + 3 * end) return std::nullopt;
    uint64_t sum = 0;
    for (std::size_t row = kPatchStart; row < end; ++row) {
        const uint8_t* p = rgb.data() + row * stride + 3 * kPatchStart;
        for (std::size_t x = 0; x < kPatchSize; ++x, p += 3) sum += uint64_t(0.3 * p[2] + 0.59 * p[1] + 0.11 * p[0]);
    }
    return uint8_t(sum / (kPatchSize * kPatchSize));
}

FlashGains AutoFlash::gainsFor(uint8_t brightness) {
    // Below 30 gives the dark gains, above 60 the bright ones, and 30..60 keeps the metering
    // gains.
    if (brightness < kDarkBelow) return kDarkGains;
    if (brightness > kBrightAbove) return kBrightGains;
    return kMeteringGains;
}

CapInfo AutoFlash::flashShot(const CapInfo& record, uint8_t brightness) {
    CapInfo shot = record;
    shot.Control = uint8_t((record.Control & ~kSpare) | QN_CONTROL_FLASH);
    setGains(shot, gainsFor(brightness));
    shot.Exposure = kFlashExposure;
    return shot;
}

std::size_t AutoFlash::frameBytes(const CapInfo& shot) {
    const BitmapInfoHeader h = BitmapInfoHeader::forCapInfo(shot);
    // A frame with no pixel size counts as UINT32_MAX bytes, which makes run refuse.
    return std::size_t(h.pixelBytes().value_or(UINT32_MAX));
}

int32_t AutoFlash::run(const CapInfo& record, std::span<uint8_t> rgb, const GrabAndConvert& grab) {
    if (!accepts(record)) return kRefused;
    const CapInfo metering = meteringShot(record);
    // The flash shot is never larger than the metering one, but check both.
    const std::size_t needed = std::max(frameBytes(metering), frameBytes(flashShot(record, 0)));
    if (rgb.size() < needed || !grab) return kRefused;

    grab(metering, rgb.data());
    const auto stride = BitmapInfoHeader::forCapInfo(metering).stride().value_or(0);
    // With no known stride the brightness cannot be read and counts as 0, so the flash shot gets
    // the dark gains.
    const uint8_t level = brightness(rgb, stride).value_or(0);
    grab(flashShot(record, level), rgb.data());
    return 0;
}

}  // namespace tarn::imaging
