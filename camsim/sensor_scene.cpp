/*
 * Builds the scene once, on first use: every pixel of the three planes comes from sceneAt, then a
 * fixed list of distinct hot pixels is drawn from a seeded xorshift generator, so every run sees
 * the same sensor. movingObject needs no stored state; its position follows from the frame number
 * alone.
 */
#include "sensor_scene.h"

#include <algorithm>

namespace tarn::sim {

namespace {

// A 6 x 4 chart of familiar colours (sRGB-like reflectances), last row greys.
constexpr uint8_t kChart[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
};

// The chart covers columns 512..1531 (6 × 170) and rows 400..1119 (4 × 180). Each patch has a
// 10-pixel dark band along its top and left.
constexpr int kChartLeft = 512, kChartTop = 400, kPatchW = 170, kPatchH = 180, kBorder = 10;
constexpr int kRampTop = 1260, kRampBottom = 1340;

std::array<uint8_t, 3> sceneAt(int row, int col) {
    const int cx = col - kChartLeft, cy = row - kChartTop;
    if (cx >= 0 && cy >= 0 && cx < 6 * kPatchW && cy < 4 * kPatchH) {
        const int px = cx % kPatchW, py = cy % kPatchH;
        // For example, row 600 and column 700 give cx 188 and cy 200, so px is 18 and py is 20,
        // inside patch (200/180)*6 + 188/170 = 7.
        if (px < kBorder || py < kBorder) return {20, 20, 20};
        const auto& c = kChart[(cy / kPatchH) * 6 + cx / kPatchW];
        return {c[0], c[1], c[2]};
    }
    if (row >= kRampTop && row < kRampBottom) {
        // Runs from 0 at column 0 to 255 at column 2047, on every row of the band.
        const auto g = static_cast<uint8_t>(col * 255 / (SensorScene::kWidth - 1));
        return {g, g, g};
    }
    // Soft background: colour changes slowly across the sensor.
    const int x = col * 160 / SensorScene::kWidth, y = row * 160 / SensorScene::kHeight;
    return {static_cast<uint8_t>(50 + x), static_cast<uint8_t>(60 + (x + y) / 2), static_cast<uint8_t>(210 - y)};
}

}  // namespace

const SensorScene& SensorScene::instance() {
    static const SensorScene scene;
    return scene;
}

SensorScene::SensorScene() {
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    for (auto& p : planes_) p.resize(n);
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c) {
            const auto v = sceneAt(r, c);
            const std::size_t i = static_cast<std::size_t>(r) * kWidth + c;
            planes_[0][i] = v[0];
            planes_[1][i] = v[1];
            planes_[2][i] = v[2];
        }
    }
    // Hot pixels at fixed, pseudo-random places: the same sensor every run.
    uint32_t s = 0x2545F491u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    hot_.reserve(kHotPixels);
    // A repeated position is drawn again, so the list ends with exactly kHotPixels distinct
    // places. Levels lie in 180..255.
    while (hot_.size() < static_cast<std::size_t>(kHotPixels)) {
        HotPixel h{next() % kHeight, next() % kWidth, static_cast<uint8_t>(180 + next() % 76)};
        const bool dup =
            std::any_of(hot_.begin(), hot_.end(), [&h](const HotPixel& o) { return o.row == h.row && o.col == h.col; });
        if (!dup) hot_.push_back(h);
    }
}

SensorScene::Box SensorScene::movingObject(uint64_t frameNumber) {
    constexpr int64_t kSize = 96, kStep = 6, kTop = 180;
    const int64_t span = kWidth - kSize;
    // Back and forth across the upper part of the sensor.
    const int64_t t = static_cast<int64_t>((frameNumber * kStep) % static_cast<uint64_t>(2 * span));
    const int64_t left = t < span ? t : 2 * span - t;
    return {kTop, left, kSize, {250, 230, 40}};
}

}  // namespace tarn::sim
