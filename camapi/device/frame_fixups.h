#pragma once
// Repairs of the sensor's known readout defects, and the transposition that
// the orientation bit asks for. Plain functions on a raw frame of
// `height` rows of `width` bytes.
#include <cstdint>

namespace tarn::device {

// The exposure line the sensor spoils: 22 rows per exposure unit.
inline constexpr uint64_t exposureLineRow(uint32_t exposure) { return 22ull * exposure; }

// Row 0 takes row 2; the last byte of every row but the last takes the byte
// two columns to its left; the exposure line takes the average of its
// same-colour neighbours two rows away. Where a neighbour row does not exist
// the one that does is used; with neither (or frames too small) the bytes
// stay as read. Nothing outside width x height is touched.
void repairReadout(uint8_t* data, uint32_t width, uint32_t height, uint32_t exposure);

// dst[c * height + r] = src[r * width + c], cache-blocked.
void transposeFrame(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst);

}  // namespace tarn::device
