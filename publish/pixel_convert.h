#pragma once
// BGR pictures into the YUV layouts video consumers ask for (BT.601,
// limited range), once per frame for whoever needs them.
#include <cstddef>
#include <cstdint>

namespace tarn::publish {

// width and height even. dst holds width*height*3/2 bytes: Y, then U, then V
// planes of strides width and width/2.
void bgrToI420(const uint8_t* bgr, uint32_t width, uint32_t height, uint8_t* dst);
// width even. dst rows of dstStride bytes: Y0 U Y1 V per pixel pair.
void bgrToYuy2(const uint8_t* bgr, uint32_t width, uint32_t height, uint8_t* dst, std::size_t dstStride);

}  // namespace tarn::publish
