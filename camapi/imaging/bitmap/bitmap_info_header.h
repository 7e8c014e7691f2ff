#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "qn_usb2.h"

namespace tarn::imaging {

// The 40-byte bitmap information header, encoded field by field (little-endian).
struct BitmapInfoHeader {
    static constexpr std::size_t kSize = 40;

    uint32_t size = kSize;
    int32_t width = 0;
    int32_t height = 0;  // positive: rows stored bottom-up
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    bool operator==(const BitmapInfoHeader&) const = default;

    std::array<uint8_t, kSize> encode() const;
    static BitmapInfoHeader decode(std::span<const uint8_t, kSize> bytes);

    // A bottom-up 24-bit picture of width x height, every other field 0.
    static BitmapInfoHeader rgb24(uint32_t width, uint32_t height);
    // The header of a converted frame from capture settings as the engine
    // stores them (Width and Height already divided by the decimation):
    // width and height exchange when the orientation bit is set.
    static BitmapInfoHeader forStoredCapInfo(const CapInfo& stored);
    // The same from a caller's settings (sensor window, not yet decimated).
    static BitmapInfoHeader forCapInfo(const CapInfo& cap);

    // Bytes per row rounded up to 4, or nothing when width or bit count make
    // no sense or the value does not fit 32 bits.
    std::optional<uint32_t> stride() const;
    // stride x |height|, or nothing when it does not fit 32 bits.
    std::optional<uint32_t> pixelBytes() const;
};

}  // namespace tarn::imaging
