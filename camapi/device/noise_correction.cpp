/*
 * Repairs marked samples in place by mapping each camera sample to its sensor position, which is
 * the offset plus the index times the decimation factor, and looking that position up in the noise
 * map.
 */
#include "device/noise_correction.h"

namespace tarn::device {

void correctNoisePixels(CapInfo& rec, const uint8_t* map) {
    const uint32_t w = rec.Width, h = rec.Height;
    if (h <= 4 || !rec.Buffer) return;  // the row loop never runs: no adjustment either
    // Clearing the low bit turns an odd offset such as 17 into 16.
    rec.VerticalOffset &= ~1u;
    rec.HorizontalOffset &= ~1u;
    const uint64_t f = QN_DecimationFactor(rec.Control);
    const bool transposed = rec.Control & QN_CONTROL_ORIENTATION;
    // Camera row r, column c sit at r * rowStep + c * colStep.
    const std::size_t rowStep = transposed ? 1 : w;
    const std::size_t colStep = transposed ? h : 1;
    uint8_t* frame = rec.Buffer;
    // Rows and columns start at 2 and stop two short of the edge, so all four neighbours two away
    // exist. Sensor positions grow with r and c, so once past the map the loops break.
    for (uint32_t r = 2; r + 2 < h; ++r) {
        const uint64_t sensorRow = rec.VerticalOffset + r * f;
        if (sensorRow < kNoiseMapTop) continue;
        if (sensorRow - kNoiseMapTop >= kNoiseMapHeight) break;
        const uint8_t* mapRow = map + (sensorRow - kNoiseMapTop) * kNoiseMapWidth;
        for (uint32_t c = 2; c + 2 < w; ++c) {
            const uint64_t sensorCol = rec.HorizontalOffset + c * f;
            if (sensorCol < kNoiseMapLeft) continue;
            if (sensorCol - kNoiseMapLeft >= kNoiseMapWidth) break;
            if (!mapRow[sensorCol - kNoiseMapLeft]) continue;
            uint8_t* p = frame + r * rowStep + c * colStep;
            const unsigned sum = unsigned(p[-2 * std::ptrdiff_t(rowStep)]) + p[2 * rowStep] +
                                 p[-2 * std::ptrdiff_t(colStep)] + p[2 * colStep];
            *p = static_cast<uint8_t>(sum / 4);
        }
    }
}

}  // namespace tarn::device
