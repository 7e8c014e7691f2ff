#include "settings/position_ranges.h"

#include <algorithm>

namespace tarn::app {

const std::array<PositionRanges::Size, 5>& PositionRanges::sizes() {
    static const std::array<Size, 5> table{{{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}}};
    return table;
}

PositionRanges PositionRanges::of(uint32_t width, uint32_t height) {
    PositionRanges r;
    // A window wider or taller than the sensor (a hand-edited store) leaves
    // no room to move rather than a negative range.
    r.xMax = width < kSensorWidth ? static_cast<int>(kSensorWidth - width) : 0;
    r.yMax = height < kSensorHeight ? static_cast<int>(kSensorHeight - height) : 0;
    const auto& t = sizes();
    const auto row = std::find_if(t.begin(), t.end(), [&](const Size& s) {
        return static_cast<uint32_t>(s.width) == width && static_cast<uint32_t>(s.height) == height;
    });
    r.sizeIndex = row == t.end() ? 0 : static_cast<int>(row - t.begin());
    r.widthStep = static_cast<int>(std::clamp<uint32_t>(width / 80, kStepMin, kStepMax));
    r.heightStep = static_cast<int>(std::clamp<uint32_t>(height / 64, kStepMin, kStepMax));
    return r;
}

}  // namespace tarn::app
