#pragma once
// Writes a bottom-up 24-bit picture, scaled nearest-neighbour (pixels
// dropped or repeated as scaleNearest does), as a BMP file without holding
// the scaled picture in memory: it goes out in pieces of a fixed buffer, and
// a stop request is honoured between pieces. Pictures whose file would not
// fit the format's 32-bit sizes are refused before anything is written.
#include <cstdint>
#include <functional>
#include <memory>

namespace tarn::imaging {

class ScaledBmpWriter {
public:
    enum class Result { Ok, TooLarge, OpenFailed, WriteFailed, Stopped };

    ScaledBmpWriter();
    ~ScaledBmpWriter();
    ScaledBmpWriter(const ScaledBmpWriter&) = delete;
    ScaledBmpWriter& operator=(const ScaledBmpWriter&) = delete;

    // True when a width x height picture makes a BMP file.
    static bool fits(int64_t width, int64_t height);

    // src: srcWidth x srcHeight pixels, rows of exactly srcWidth x 3 bytes,
    // bottom-up. The file is replaced; a file left unfinished (stopped or a
    // failed write) is removed. stop may be empty.
    Result write(const char* path, const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t width,
                 int32_t height, const std::function<bool()>& stop);

private:
    static constexpr std::size_t kPiecePixels = 16384;
    std::unique_ptr<uint8_t[]> piece_;  // kPiecePixels x 3 bytes
};

}  // namespace tarn::imaging
