/*
 * Turns the element's settings and the negotiated shape into buffer sizes, capture records, frame
 * rates and mosaic names, with no state of its own.
 */
#include "camera_settings.h"

#include <algorithm>

namespace tarn::gst {

uint32_t rowStride(const PictureShape& shape) {
    const uint32_t bytes = shape.format == PixelFormat::Bgr ? shape.width * 3 : shape.width;
    // Rounds up to a multiple of four: 10 colour pixels are 30 bytes, which gives a stride of 32.
    return (bytes + 3) & ~3u;
}

std::size_t pictureBytes(const PictureShape& shape) { return std::size_t(rowStride(shape)) * shape.height; }

uint8_t decimationBits(uint32_t factor) {
    switch (factor) {
        case 2:
            return 0x18;
        case 4:
            return 0x08;
        case 8:
            return 0x10;
        default:
            return 0x00;
    }
}

namespace {
// A non-negative offset is used as given. Centring a 642-wide window on a 1000-wide sensor gives
// 179, made even as 178.
uint32_t placeWindow(int32_t offset, uint32_t window, uint32_t sensor) {
    if (offset >= 0) return uint32_t(offset);
    // Even, so a centred window keeps the sensor's own mosaic phase.
    return window >= sensor ? 0 : ((sensor - window) / 2) & ~1u;
}
}  // namespace

CapInfo captureRecord(const CameraSettings& s, const PictureShape& shape) {
    CapInfo c{};
    c.Width = shape.width * s.decimation;
    c.Height = shape.height * s.decimation;
    c.HorizontalOffset = placeWindow(s.offsetX, c.Width, QN_SENSOR_WIDTH);
    c.VerticalOffset = placeWindow(s.offsetY, c.Height, QN_SENSOR_HEIGHT);
    c.Exposure = s.exposure;
    for (int i = 0; i < 3; ++i) c.Gain[i] = s.gain[i];
    // The flip bit gives rows top first; the decimation bits are combined with it.
    c.Control = uint8_t(decimationBits(s.decimation) | QN_CONTROL_FLIP);
    return c;
}

double nominalRate(uint32_t width, uint32_t height, uint32_t exposure) {
    // Width 640, height 480, exposure 500: 40e6 / (500 × 640) = 125 frames per second.
    const double rows = double(std::max({height, exposure, 1u}));
    return kBusBytesPerSecond / (rows * double(std::max(width, 1u)));
}

const char* bayerFormatName(uint32_t offsetX, uint32_t offsetY) {
    static const char* const names[2][2] = {{"rggb", "grbg"}, {"gbrg", "bggr"}};
    // Only the low bit of each offset matters: offsets (1, 0) give "grbg".
    return names[offsetY & 1][offsetX & 1];
}

}  // namespace tarn::gst
