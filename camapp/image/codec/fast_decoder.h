#pragma once
#include <cstddef>
#include <cstdint>

#include "image/codec/codec_progress.h"
#include "image/picture/picture.h"

namespace tarn::app {

// Direct libjpeg-turbo and libpng decoding of the common JPEG and PNG
// pictures (8-bit grey or colour, PNG with or without alpha), several times
// faster than the general path. Anything else, and any error, answers false
// so the caller falls back to the general path and its error texts; so does
// a stop asked on the progress (the caller checks it first). `incomplete`
// tells a JPEG whose data ended before its last row (the rest is grey).
class FastDecoder {
public:
    static bool decode(const std::uint8_t* data, std::size_t size, int format, Picture& out,
                       CodecProgress* progress = nullptr, bool* incomplete = nullptr);

private:
    static bool decodeJpeg(const std::uint8_t* data, std::size_t size, Picture& out, CodecProgress* progress,
                           bool* incomplete);
    static bool decodePng(const std::uint8_t* data, std::size_t size, Picture& out);
};

}  // namespace tarn::app
