#pragma once
// Statistics of one converted frame: histograms of the BGR picture and of the
// raw mosaic by site colour, and the focus score (the mean squared Laplacian
// of the picture's green channel over the pixels not on the border).
#include <cstdint>

#include "imaging/kernels/demosaic.h"
#include "qn_usb2.h"

namespace tarn::imaging {

// Fills Width, Height, Histogram, RawHistogram and FocusScore of out; the
// other fields stay as they are. bgr holds width*height packed pixels (blue,
// green, red), raw the width*height mosaic the picture was made from, with
// the colour at even row / even column given by phase. Allocates nothing.
void computeFrameStats(const std::uint8_t* raw, const std::uint8_t* bgr, int width, int height, ColourPhase phase,
                       QN_FrameStats& out);

}  // namespace tarn::imaging
