#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/bitmap/bitmap_info_header.h"

namespace tarn::imaging {

// The BMP files the camera writes: 14-byte file header, 40-byte information
// header, rows bottom-up, pixel data at offset 54.
class BmpFile {
public:
    static constexpr std::size_t kFileHeaderSize = 14;
    static constexpr uint32_t kPixelOffset = 54;

    enum class WriteResult { Ok, BadPicture, OpenFailed, WriteFailed };

    // ((24 * width + 31) / 32) * 4.
    static uint32_t stride24(uint32_t width);

    static std::array<uint8_t, kFileHeaderSize> fileHeader(uint32_t fileSize, uint32_t pixelOffset);

    // The whole file in memory (still capture hands such a block to the
    // picture codecs). Empty when the header is not a positive-size 24-bit
    // picture or `pixels` holds fewer than stride x height bytes.
    static std::vector<uint8_t> encode(const BitmapInfoHeader& header, std::span<const uint8_t> pixels);
    // The same from rows of exactly width x 3 bytes (the RGB buffers' layout
    // for widths that are not multiples of 4): each row is padded in the file.
    static std::vector<uint8_t> encodePacked(const BitmapInfoHeader& header, std::span<const uint8_t> pixels);

    // Writes the file with mode "wb" (replacing an existing one). BadPicture
    // creates no file. A write that fails after the open leaves the partial
    // file behind.
    static WriteResult write(const char* path, const BitmapInfoHeader& header, std::span<const uint8_t> pixels);
    // Writes rows of exactly width x 3 bytes, padding each in the file.
    static WriteResult writePacked(const char* path, const BitmapInfoHeader& header, std::span<const uint8_t> pixels);

private:
    // Header with the file's conventions applied, and its pixel byte count.
    static bool prepare(const BitmapInfoHeader& header, std::size_t available, BitmapInfoHeader& out,
                        uint32_t& pixelBytes);
};

}  // namespace tarn::imaging
