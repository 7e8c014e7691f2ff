#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::imaging {

// out = min(255, out + mask) over bytes bytes at the same positions.
void applyMask(std::uint8_t* rgb, const std::uint8_t* mask, std::size_t bytes);

}  // namespace tarn::imaging
