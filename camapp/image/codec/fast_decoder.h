#pragma once
#include <cstddef>
#include <cstdint>

#include "image/codec/codec_progress.h"
#include "image/picture/picture.h"

namespace tarn::app {

// Direct libjpeg-turbo and libpng decoding of the common JPEG and PNG
// pictures (8-bit grey or colour, PNG with or without alpha), several times
// faster than the general path. Anything else, and any error, answers false
// answers NotHandled so the caller falls back to the general path and its
// error texts; so does a stop asked on the progress (the caller checks it
// first). A picture whose header declares more than `pixelLimit` pixels is
// TooLarge before anything is allocated; `declared` holds that size. One the
// memory left cannot hold is NoMemory (no other path would do better).
// `incomplete` tells a JPEG whose data ended before its last row (the rest
// is grey).
class FastDecoder {
public:
    enum class Result { Decoded, NotHandled, TooLarge, NoMemory };
    struct Size {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
    };

    static Result decode(const std::uint8_t* data, std::size_t size, int format, Picture& out, std::uint64_t pixelLimit,
                         Size* declared = nullptr, CodecProgress* progress = nullptr, bool* incomplete = nullptr);

private:
    static Result decodeJpeg(const std::uint8_t* data, std::size_t size, Picture& out, std::uint64_t pixelLimit,
                             Size& declared, CodecProgress* progress, bool* incomplete);
    static Result decodePng(const std::uint8_t* data, std::size_t size, Picture& out, std::uint64_t pixelLimit,
                            Size& declared);
};

}  // namespace tarn::app
