#pragma once
// What the element's properties ask of the camera, and the picture the caps
// negotiated. Plain values: the element copies them under its own lock.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qn_usb2.h"

namespace tarn::gst {

enum class PixelFormat { Bgr, Gray8, Bayer };

struct CameraSettings {
    std::string serial;  // empty: the first free camera
    uint32_t exposure = 500;
    uint8_t gain[3] = {35, 25, 50};
    int32_t offsetX = -1;  // -1: the window centred on the sensor
    int32_t offsetY = -1;
    uint32_t decimation = 1;  // 1, 2, 4 or 8
    bool clearView = false;
    double gamma = 1.0;  // 1.0: no gamma table
    bool blackWhite = false;
    bool sharpen = false;
    bool meanRemoval = false;
    bool emboss = false;
    bool edgeDetect = false;
    bool gaussBlur = false;
    bool trigger = false;
};

struct PictureShape {
    PixelFormat format = PixelFormat::Bgr;
    uint32_t width = 0;  // of the delivered picture, after decimation
    uint32_t height = 0;
    bool operator==(const PictureShape&) const = default;
};

// Bytes from one row to the next in a buffer: GStreamer's rows start on
// 4-byte boundaries in every one of these formats.
uint32_t rowStride(const PictureShape& shape);
std::size_t pictureBytes(const PictureShape& shape);

// QN_CONTROL_DECIMATION bits for a factor of 1, 2, 4 or 8.
uint8_t decimationBits(uint32_t factor);

// The capture record for a picture: the sensor window is the picture times
// the decimation, centred unless an offset is given. Rows come top first.
CapInfo captureRecord(const CameraSettings& settings, const PictureShape& shape);

// The bus carries about this many bytes a second, the simulated camera's too.
inline constexpr double kBusBytesPerSecond = 40e6;

// Frames per second the camera can give for a picture of width x height
// samples: one frame's transfer, or its exposure (in row times) when that is
// longer, whichever takes more time.
double nominalRate(uint32_t width, uint32_t height, uint32_t exposure);

// The GStreamer name of the raw mosaic's phase: the sensor is RGGB at even
// sensor coordinates, so odd offsets shift which colour comes first.
const char* bayerFormatName(uint32_t offsetX, uint32_t offsetY);

}  // namespace tarn::gst
