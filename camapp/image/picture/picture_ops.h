#pragma once
#include "image/picture/picture.h"

namespace tarn::app {

// The processing operations of an image window. Each reads src and writes the
// result into dst (which keeps its buffers between calls), carries over
// alpha, selection and resolution, reports progress 0..99 on src and returns
// false, with dst unspecified, when src's escape flag stops it. src and dst
// must be different pictures.
//
// Indexed pictures: Negative and Light change the palette when there is no
// selection; with a selection they change the selected pixels: by index on a
// grey-ramp palette, otherwise after widening the picture to 24 bits. Edge
// works on indices for a grey-ramp palette and widens any other palette.
namespace ops {

// Rows in reverse order; whole picture.
bool flip(const Picture& src, Picture& dst);
// Each row's pixels in reverse order; whole picture.
bool mirror(const Picture& src, Picture& dst);
// c -> 255 - c, inside the selection when there is one.
bool negative(const Picture& src, Picture& dst);
// 8 bits with the grey palette, grey = (306 R + 601 G + 117 B) / 1024
// (indexed pictures: from each palette entry); whole picture.
bool grayScale(const Picture& src, Picture& dst);
// v = brightness + k (c - 128) + 128, k = (contrast + 100) * 0.01 as a 32-bit
// float, truncated toward zero and clamped; inside the selection.
bool light(const Picture& src, Picture& dst, int brightness, int contrast);
// 255 minus the 3 x 3 sum of 8 c minus its eight neighbours, clamped; the
// picture's edge pixels repeat for neighbours outside it; inside the selection.
bool edge(const Picture& src, Picture& dst);
// The selection's bounding box (no selection: false, dst untouched); the
// result has no selection.
bool crop(const Picture& src, Picture& dst);

// The 256-entry table Light applies to each channel.
void lightTable(int brightness, int contrast, std::uint8_t table[256]);

}  // namespace ops
}  // namespace tarn::app
