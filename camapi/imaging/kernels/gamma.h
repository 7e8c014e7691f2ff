#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/kernels/cpu_level.h"

namespace tarn::imaging {

using ByteTable = std::array<std::uint8_t, 256>;

ByteTable identityTable();

// table[k] = clamp(((k+1)/256)^gamma * 255 + 0.5) truncated; a NaN power
// counts as 0.
ByteTable gammaTableFromValue(float gamma);

// Replaces every byte of data by table[byte].
void applyByteTable(std::uint8_t* data, std::size_t bytes, const ByteTable& table);

// The same with the kernel of one instruction-set level (higher than the
// processor runs falls back to the best it has).
void applyByteTable(std::uint8_t* data, std::size_t bytes, const ByteTable& table, CpuLevel level);

}  // namespace tarn::imaging
