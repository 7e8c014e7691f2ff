/*
 * Tables of capture sizes and sub-sampling modes for the live-video window, and the edits each one
 * makes to a CapInfo. Rows are found by exact size (indexOf) or by scaleMode. applyCaptureSize
 * moves the window so its old centre stays on the sensor, and applyScaleMode rewrites only the
 * decimation bits. scaled and delivered give extents after sub-sampling, and nothing is kept
 * between calls.
 */
#include "video/capture_geometry.h"

#include <QtGlobal>

#include "video/video_command_ids.h"

namespace tarn::app {

namespace {

constexpr std::array<CaptureGeometry::Size, 9> kSizes{{
    {320, 240, QT_TRANSLATE_NOOP("VideoFrame", "320  *  240")},
    {512, 384, QT_TRANSLATE_NOOP("VideoFrame", "512  *  384")},
    {640, 480, QT_TRANSLATE_NOOP("VideoFrame", "640  *  480")},
    {768, 576, QT_TRANSLATE_NOOP("VideoFrame", "768  *  576")},
    {800, 600, QT_TRANSLATE_NOOP("VideoFrame", "800  *  600")},
    {1024, 768, QT_TRANSLATE_NOOP("VideoFrame", "1024 * 768")},
    {1280, 1024, QT_TRANSLATE_NOOP("VideoFrame", "1280 * 1024")},
    {1600, 1200, QT_TRANSLATE_NOOP("VideoFrame", "1600 * 1200")},
    {2048, 1536, QT_TRANSLATE_NOOP("VideoFrame", "2048 * 1536")},
}};

// Each row's bits are shifted left by three into Control. The patterns do not rise with the
// factor, so rows are looked up by scaleMode, not by position.
constexpr std::array<CaptureGeometry::SubSample, 4> kSubSamples{{
    {cmd::NoSubSample, QT_TRANSLATE_NOOP("VideoFrame", "No SubSample"), 1, 0b00},
    {cmd::SubSample2, QT_TRANSLATE_NOOP("VideoFrame", "2x2 SubSample"), 2, 0b11},
    {cmd::SubSample4, QT_TRANSLATE_NOOP("VideoFrame", "4x4 SubSample"), 4, 0b01},
    {cmd::SubSample8, QT_TRANSLATE_NOOP("VideoFrame", "8x8 SubSample"), 8, 0b10},
}};

// One axis of the re-centring. A centre past the sensor's far side (an old
// window that overhung it) counts as at the far edge, so the new window
// never leaves the sensor.
uint32_t recentre(uint32_t centre, uint32_t size, uint32_t sensor) {
    // With sensor 2000 and size 640, half is 320. A centre of 1000 gives 680 and a centre of 200
    // gives 0. A centre of 1900 is only 100 from the far side, so it gives 1360 and the window
    // ends exactly at 2000.
    const uint32_t half = size / 2;
    if (centre <= half) return 0;
    if (centre >= sensor || sensor - centre <= half) return sensor - size;
    return centre - half;
}

}  // namespace

const std::array<CaptureGeometry::Size, 9>& CaptureGeometry::sizes() { return kSizes; }
const std::array<CaptureGeometry::SubSample, 4>& CaptureGeometry::subSamples() { return kSubSamples; }

int CaptureGeometry::indexOf(uint32_t width, uint32_t height) {
    for (size_t i = 0; i < kSizes.size(); ++i)
        if (kSizes[i].width == width && kSizes[i].height == height) return static_cast<int>(i);
    return -1;
}

void CaptureGeometry::applyCaptureSize(CapInfo& cap, int index) {
    const Size& s = kSizes.at(static_cast<size_t>(index));
    // The old centre is read before Width and Height are overwritten; in the other order it would
    // be computed from the new size. at() throws std::out_of_range for an index outside 0..8.
    const uint32_t cx = cap.HorizontalOffset + cap.Width / 2;
    const uint32_t cy = cap.VerticalOffset + cap.Height / 2;
    cap.Width = s.width;
    cap.Height = s.height;
    cap.HorizontalOffset = recentre(cx, s.width, QN_SENSOR_WIDTH);
    cap.VerticalOffset = recentre(cy, s.height, QN_SENSOR_HEIGHT);
}

bool CaptureGeometry::validScaleMode(int scaleMode) {
    for (const auto& s : kSubSamples)
        if (s.scaleMode == scaleMode) return true;
    return false;
}

void CaptureGeometry::applyScaleMode(CapInfo& cap, int scaleMode) {
    for (const auto& s : kSubSamples) {
        if (s.scaleMode != scaleMode) continue;
        // Only the QN_CONTROL_DECIMATION bits are cleared before the row's pattern is ORed in. A
        // scaleMode with no row leaves Control untouched.
        cap.Control = static_cast<uint8_t>((cap.Control & ~QN_CONTROL_DECIMATION) | (s.bits << 3));
        return;
    }
}

int32_t CaptureGeometry::scaled(uint32_t extent, int scaleMode) {
    // Picks the smallest shift whose power of two reaches scaleMode, capped at 3. For example, 4
    // gives shift 2, so 640 becomes 160, and 3 also rounds up to shift 2.
    int shift = 0;
    while (shift < 3 && (1 << shift) < scaleMode) ++shift;
    return static_cast<int32_t>(extent >> shift);
}

CaptureGeometry::Extent CaptureGeometry::delivered(const CapInfo& cap) {
    const uint32_t d = QN_DecimationFactor(cap.Control);
    return {cap.Width / d, cap.Height / d};
}

}  // namespace tarn::app
