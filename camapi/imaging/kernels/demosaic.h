#pragma once

#include <cstdint>

namespace tarn::imaging {

// Which colour sits at even row / even column of the mosaic.
enum class ColourPhase { RedFirst, BlueFirst };

// Upright: raw row 0 lands at the top of a bottom-up bitmap (last buffer rows).
// Flipped: buffer row m is built from raw row m.
enum class RowOrder { Upright, Flipped };

// Mosaic-to-BGR kernels. raw holds width*height bytes, rgb receives
// width*height*3 bytes (rows of exactly 3*width bytes, blue, green, red).
// Both return 2 when raw or rgb is null, else 0; they allocate nothing.
//
// Sizes outside the even >= 6 x 6 range:
//  - width or height below 2 (or not positive): there is no 2 x 2 window, so
//    the width*height*3 output bytes are set to 0 and nothing is read.
//  - fast kernel, odd width or height: every 2 x 2 window still holds one red,
//    one blue and two greens, so the algorithm runs unchanged on the full size
//    (last column copies the one before it, last buffer row repeats its
//    neighbour exactly as for even sizes).
//  - high-quality kernel, odd width or height: the even part (width & ~1,
//    height & ~1) is converted; the odd last column copies the column before
//    it, the odd last picture row copies the picture row before it. This
//    keeps the mosaic phase of every 2 x 2 block intact.
//  - high-quality kernel below 6 x 6 (even part): only the edge band is
//    written; the row H-2 blue exception needs row H-3, so it applies only
//    when the even height is at least 4.
int demosaicFast(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, ColourPhase phase, RowOrder order);
int demosaicHighQuality(const std::uint8_t* raw, int width, int height, std::uint8_t* rgb, ColourPhase phase,
                        RowOrder order);

}  // namespace tarn::imaging
