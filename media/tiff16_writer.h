#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::media {

// Writes a 16-bit-per-channel RGB TIFF of a picture held like a 24-bit
// bitmap's body: rows bottom-up, `stride` values apart, each pixel blue,
// green, red. The file shows what the bitmap would show. False with a
// message naming the file on failure; no file is left then.
bool writeTiff16(const std::string& path, const uint16_t* bgr, uint32_t width, uint32_t height, size_t stride,
                 const std::string& description, const std::string& software, std::string& error);

}  // namespace tarn::media
