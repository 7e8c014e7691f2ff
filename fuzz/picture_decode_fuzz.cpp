// Any bytes as an image file opened in an image window: the fast JPEG and
// PNG decoders and the imaging library's coders behind them. The first byte
// stands for the file name's extension, which counts only where the content
// names no format. Nothing may crash, and no picture beyond the pixel limit
// may be made: the limit is lowered here so that a picture it allows still
// decodes in a moment, and a declared size above it must be refused before
// the memory for it is taken (the run's memory limit catches that).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/codec/picture_codec.h"
#include "image/picture/picture.h"

using tarn::app::Picture;
using tarn::app::PictureCodec;

namespace {
constexpr std::uint64_t kPixelLimit = std::uint64_t(1) << 22;
volatile unsigned sink;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PictureCodec::setPixelLimit(kPixelLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* file = data + 1;
    const std::size_t bytes = size - 1;
    int format = PictureCodec::formatFromContent(file, bytes);
    if (format == PictureCodec::None) format = 1 + data[0] % PictureCodec::Ras;
    Picture p;
    std::string error;
    bool incomplete = false;
    if (PictureCodec::decode(file, bytes, format, p, error, 0, nullptr, &incomplete)) {
        if (!p.isValid() || std::uint64_t(p.width()) * std::uint64_t(p.height()) > kPixelLimit) std::abort();
        // Every pixel is there to be read.
        unsigned sum = 0;
        for (int y = 0; y < p.height(); y += 1 + p.height() / 8) sum += p.row(y)[p.stride() - 1];
        sink = sum;
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
