#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "qn_usb2.h"

namespace tarn::imaging {

struct FlashGains {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const FlashGains&) const = default;
};

// Automatic flash: a metering shot with fixed settings, its brightness in a
// small patch near the bottom-left corner, then a flash shot whose gains
// follow that brightness.
class AutoFlash {
public:
    static constexpr uint32_t kMinimumSize = 61;  // width and height
    static constexpr int32_t kRefused = 5;
    static constexpr uint32_t kMeteringExposure = 250;
    static constexpr uint32_t kFlashExposure = 50;
    static constexpr FlashGains kMeteringGains{48, 29, 44};
    static constexpr FlashGains kDarkGains{58, 40, 53};
    static constexpr FlashGains kBrightGains{34, 22, 32};
    static constexpr uint8_t kDarkBelow = 30;
    static constexpr uint8_t kBrightAbove = 60;

    // Fetches one frame with the given settings and converts it into rgb.
    using GrabAndConvert = std::function<int32_t(const CapInfo& shot, uint8_t* rgb)>;

    static bool accepts(const CapInfo& record);
    // Caller's record without decimation and bits 1-2, metering gains and exposure.
    static CapInfo meteringShot(const CapInfo& record);
    // Mean of the 20x20 pixels at buffer rows and columns 10..29, each pixel
    // weighed 0.3 R + 0.59 G + 0.11 B and truncated. Nothing when the buffer
    // cannot hold that patch.
    static std::optional<uint8_t> brightness(std::span<const uint8_t> rgb, std::size_t stride);
    static FlashGains gainsFor(uint8_t brightness);
    // Caller's record with bits 1-2 cleared and the flash bit set (decimation
    // kept), gains for the brightness, the flash exposure.
    static CapInfo flashShot(const CapInfo& record, uint8_t brightness);
    // Bytes of the converted frame of a shot: stride x rows.
    static std::size_t frameBytes(const CapInfo& shot);

    // Both shots into rgb. kRefused when the record is too small or rgb
    // cannot hold either converted frame; grab failures are not reported.
    static int32_t run(const CapInfo& record, std::span<uint8_t> rgb, const GrabAndConvert& grab);
};

}  // namespace tarn::imaging
