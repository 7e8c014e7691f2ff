#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/kernels/cpu_level.h"

namespace tarn::imaging {

// 3 x 3 convolution: k[3a+b] weighs buffer row m-1+a, column x-1+b; the sum
// is divided toward zero, offset added, clamped to 0..255.
struct FilterKernel {
    int k[9];
    int divisor;
    int offset;
};

inline constexpr FilterKernel kSharpen{{0, -2, 0, -2, 11, -2, 0, -2, 0}, 3, 0};
inline constexpr FilterKernel kMeanRemoval{{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0};
inline constexpr FilterKernel kEmboss{{1, 1, 1, 0, 0, 0, -1, -1, -1}, 1, 127};
inline constexpr FilterKernel kEdgeDetect{{-1, 0, -1, 0, 4, 0, -1, 0, -1}, 1, 127};
inline constexpr FilterKernel kGaussBlur{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0};

// Scratch bytes the filter needs for a picture of this width: two rows.
constexpr std::size_t filterScratchBytes(int width) { return width > 0 ? 2 * 3 * static_cast<std::size_t>(width) : 0; }

// Filters the interior in place (border rows and columns keep their values),
// reading unfiltered neighbours from two saved rows in scratch.
// Returns 0; -1 for a zero divisor and -2 when scratch is too small (both
// leave the picture unchanged).
int applyFilter3x3(std::uint8_t* rgb, int width, int height, const FilterKernel& kernel, std::uint8_t* scratch,
                   std::size_t scratchBytes);

// The same with the kernels of one instruction-set level (higher than the
// processor runs falls back to the best it has).
int applyFilter3x3(std::uint8_t* rgb, int width, int height, const FilterKernel& kernel, std::uint8_t* scratch,
                   std::size_t scratchBytes, CpuLevel level);

}  // namespace tarn::imaging
