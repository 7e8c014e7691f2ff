#pragma once
// A converted frame for controller tests: padded rows, refilled before each
// step as a camera would deliver a fresh one.
#include <cstdint>
#include <vector>

#include "imaging/kernels/frame_region.h"

namespace tarn::imaging::test {

struct TestFrame {
    uint32_t width;
    uint32_t height;
    std::size_t stride;
    std::vector<uint8_t> bytes;

    TestFrame(uint32_t w, uint32_t h)
        : width(w), height(h), stride((3u * w + 3u) & ~std::size_t(3)), bytes(stride * h, 0xEE) {}
    void fill(uint8_t blue, uint8_t green, uint8_t red) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = &bytes[y * stride + 3 * x];
                p[0] = blue;
                p[1] = green;
                p[2] = red;
            }
    }
    uint8_t* pixel(uint32_t x, uint32_t row) { return &bytes[row * stride + 3 * x]; }
    RgbFrame view() { return RgbFrame{bytes.data(), bytes.size(), width, height, stride}; }
};

}  // namespace tarn::imaging::test
