#pragma once
// Synthetic frames whose every pixel names its own column and row, so a
// scaled picture tells which source pixel each of its pixels came from.
#include <QColor>
#include <QImage>

#include <cstdint>
#include <vector>

namespace tarn::preview::test {

struct PictureIndex {
    int col = 0;
    int row = 0;  // from the top
    bool operator==(const PictureIndex&) const = default;
};

// Bottom-up rows of exactly width x 3 bytes, B G R.
inline std::vector<uint8_t> indexFrame(int width, int height) {
    std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            uint8_t* p = &rgb[(std::size_t(height - 1 - row) * width + col) * 3];
            p[0] = uint8_t(col & 0xff);
            p[1] = uint8_t(row & 0xff);
            p[2] = uint8_t(((col >> 8) & 0x0f) | ((row >> 8) << 4));
        }
    return rgb;
}

inline PictureIndex decode(uint8_t b, uint8_t g, uint8_t r) { return {b | (r & 0x0f) << 8, g | (r >> 4) << 8}; }

inline PictureIndex decode(QRgb p) { return decode(uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))); }

}  // namespace tarn::preview::test
