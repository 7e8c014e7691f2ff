#pragma once
// What the simulated sensor looks at: a fixed synthetic scene (gradients, a
// colour chart, a grey ramp) stored as three full-resolution reflectance
// planes, a set of hot pixels, and a small object that moves with the frame
// number. Built once per process and read-only afterwards, so any number of
// threads may share it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tarn::sim {

class SensorScene {
public:
    static constexpr int kWidth = 2048;
    static constexpr int kHeight = 1536;
    static constexpr int kHotPixels = 300;

    struct HotPixel {
        uint32_t row = 0;
        uint32_t col = 0;
        uint8_t level = 0;
    };

    // The moving object: a square of the sensor, in one colour.
    struct Box {
        int64_t top = 0;
        int64_t left = 0;
        int64_t size = 0;
        std::array<uint8_t, 3> colour{};  // red, green, blue reflectance
    };

    static const SensorScene& instance();

    // Reflectance of channel 0 red, 1 green, 2 blue; row-major kWidth x kHeight.
    const uint8_t* plane(int channel) const { return planes_[channel].data(); }
    uint8_t value(int channel, int row, int col) const {
        return planes_[channel][static_cast<std::size_t>(row) * kWidth + col];
    }
    std::span<const HotPixel> hotPixels() const { return hot_; }
    static Box movingObject(uint64_t frameNumber);

private:
    SensorScene();
    std::array<std::vector<uint8_t>, 3> planes_;
    std::vector<HotPixel> hot_;
};

}  // namespace tarn::sim
