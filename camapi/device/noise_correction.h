#pragma once
// Repair of the sensor's known noise pixels in a raw frame, from the map
// taken on a dark full frame.
#include <cstdint>

#include "device/noise_map.h"
#include "qn_usb2.h"

namespace tarn::device {

// The map covers the full sensor frame read at these offsets.
inline constexpr uint32_t kNoiseMapWidth = NoiseMap::kWidth;
inline constexpr uint32_t kNoiseMapHeight = NoiseMap::kHeight;
inline constexpr uint32_t kNoiseMapLeft = NoiseMap::kHorizontalOffset;
inline constexpr uint32_t kNoiseMapTop = NoiseMap::kVerticalOffset;

// Replaces each marked sample of the frame in rec.Buffer by the floor mean of
// its four same-colour neighbours. Odd offsets of rec are made even first
// (the caller decides whether that record persists). The frame is
// rec.Width x rec.Height camera samples, transposed when the orientation bit
// is set.
void correctNoisePixels(CapInfo& rec, const uint8_t* map);

}  // namespace tarn::device
