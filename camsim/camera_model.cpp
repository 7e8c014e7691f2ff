/*
 * Simulates the sensor behind the command blocks. readOut keeps a clean base picture that
 * renderBase redraws only when the settings key changes. Each frame copies it, then draws the
 * moving object and hot pixels and, optionally, the readout defects. answer checks a command,
 * fills the response block and points the data phase at the same frame buffer. Faults can change
 * the answer by dropping it, changing the size it claims or shortening its data.
 */
#include "camera_model.h"

#include <algorithm>
#include <cstring>

#include "qn_usb2.h"
#include "sensor_scene.h"

namespace tarn::sim {

using device::CommandBlock;
using device::WireCapInfo;

namespace {

// Only these control bits enter the key, so a change in any other bit does not force a redraw; bit
// 0 is the flash.
constexpr uint8_t kControlSensorBits = 0x19;  // decimation and flash; the rest is for the host

// Channel of RGGB parity: 0 red, 1 green, 2 blue.
constexpr int channelOf(uint64_t rowParity, uint64_t colParity) {
    // The sum of the two parities: both even gives 0, one odd gives 1, both odd gives 2.
    return static_cast<int>((rowParity & 1) + (colParity & 1));
}

// This rounds up for both signs; ceilDiv(7, 2) = 4 and ceilDiv(-7, 2) = -3, since truncating a
// negative quotient toward zero is its ceiling.
int64_t ceilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

}  // namespace

CameraModel::CameraModel()
    : base_(std::make_unique_for_overwrite<uint8_t[]>(kMaxFrameBytes)),
      frame_(std::make_unique_for_overwrite<uint8_t[]>(kMaxFrameBytes)) {
    hot_.reserve(SensorScene::kHotPixels);
    // A fixed linear congruential sequence makes the noise the same on every run; only the top
    // byte is kept, because the low bits of such a generator repeat quickly.
    uint32_t s = 0x9E3779B9u;
    for (auto& n : noise_) {
        s = s * 1664525u + 1013904223u;
        n = static_cast<uint8_t>(s >> 24);
    }
    SensorScene::instance();  // build the scene now, not on the first frame
}

int CameraModel::gainLevel(uint8_t v) {
    // Wire values 0x00..0x20 map to 0..32, 0x21..0x50 hold at 32, 0x51..0x5F give 33..47,
    // 0x60..0x67 give 48..62, and anything higher gives 63.
    if (v <= 0x20) return v;
    if (v < 0x51) return 32;
    if (v <= 0x5F) return v - 48;
    if (v <= 0x67) return 48 + 2 * (v - 0x60);
    return 63;
}

bool CameraModel::isFrameRequest(const CommandBlock& c) {
    return c.commandMaj == device::kCommandMaj && c.commandMin == device::kCommandMinFrame;
}
bool CameraModel::isBitOperation(const CommandBlock& c) {
    return c.commandMaj == device::kCommandMaj && c.commandMin == device::kCommandMinBitOperation;
}
bool CameraModel::waitsForTrigger(const CommandBlock& c) { return isFrameRequest(c) && (c.capInfo.mode & 1); }

void CameraModel::renderBase(const Key& k) {
    const SensorScene& scene = SensorScene::instance();
    const uint64_t f = QN_DecimationFactor(k.control);

    for (int ch = 0; ch < 3; ++ch) {
        auto& lut = lut_[ch];
        if (k.dark) {
            // In dark mode every level falls to 0..3.
            for (int v = 0; v < 256; ++v) lut[v] = static_cast<uint8_t>(v >> 6);
            continue;
        }
        // At exposure 500, gain level 32 and no flash, num is 500 × 64 = 32000, so scene value 200
        // becomes 200 × 32000 / 32768 = 195.
        const uint64_t num = uint64_t(k.exposure) * ((k.control & 1) ? kFlashGain : 1) * (32 + gainLevel(k.gain[ch]));
        for (uint64_t v = 0; v < 256; ++v)
            lut[v] = static_cast<uint8_t>(std::min<uint64_t>(255, v * num / (kFullScaleExposure * 32)));
    }

    const uint64_t w = k.width, h = k.height, hOff = k.hOffset, vOff = k.vOffset;
    // This counts the samples whose column hOff + c·f is still on the sensor, rounded up and
    // capped at w. For example, 5 columns left at f = 2 gives samples 0, 2 and 4, so the count is
    // 3.
    const uint64_t colsOnSensor =
        hOff >= SensorScene::kWidth ? 0 : std::min(w, (SensorScene::kWidth - hOff + f - 1) / f);
    for (uint64_t r = 0; r < h; ++r) {
        uint8_t* out = base_.get() + r * w;
        const uint64_t row = vOff + r * f;
        if (row >= SensorScene::kHeight || colsOnSensor == 0) {
            std::memset(out, 0, w);
            continue;
        }
        // Colour follows the frame's parity (vOff + r, hOff + c), not the sensor position, so even
        // columns use chA and odd columns chB along the whole row.
        const int chA = channelOf(vOff + r, hOff), chB = channelOf(vOff + r, hOff + 1);
        const uint8_t* pa = scene.plane(chA) + row * SensorScene::kWidth + hOff;
        const uint8_t* pb = scene.plane(chB) + row * SensorScene::kWidth + hOff;
        const uint8_t* la = lut_[chA].data();
        const uint8_t* lb = lut_[chB].data();
        uint64_t c = 0;
        if (f == 1) {
            for (; c + 1 < colsOnSensor; c += 2) {
                out[c] = la[pa[c]];
                out[c + 1] = lb[pb[c + 1]];
            }
        } else {
            for (; c + 1 < colsOnSensor; c += 2) {
                out[c] = la[pa[c * f]];
                out[c + 1] = lb[pb[(c + 1) * f]];
            }
        }
        // An odd count leaves one even sample after the paired loop.
        if (c < colsOnSensor) out[c] = la[pa[c * f]];
        if (colsOnSensor < w) std::memset(out + colsOnSensor, 0, w - colsOnSensor);
    }

    hot_.clear();
    for (const auto& p : scene.hotPixels()) {
        // Only hot pixels that land on a sampled position inside the frame are kept. The offsets
        // are tested first because the differences are unsigned.
        if (p.row < vOff || p.col < hOff) continue;
        const uint64_t dr = p.row - vOff, dc = p.col - hOff;
        if (dr % f || dc % f || dr / f >= h || dc / f >= w) continue;
        hot_.push_back({static_cast<uint32_t>((dr / f) * w + dc / f), p.level});
    }
}

void CameraModel::drawObject(const Key& k, uint64_t frameNumber) {
    const auto box = SensorScene::movingObject(frameNumber);
    const int64_t f = QN_DecimationFactor(k.control);
    const int64_t w = k.width, h = k.height, vOff = k.vOffset, hOff = k.hOffset;
    // Sample r shows sensor row vOff + r·f, so the box rows [top, top+size) become r in
    // [ceil((top−vOff)/f), ceil((top+size−vOff)/f)). With top 10, size 6, vOff 3 and f 2 that is
    // rows 4..6, which are sensor rows 11, 13 and 15.
    const int64_t r0 = std::max<int64_t>(0, ceilDiv(box.top - vOff, f));
    const int64_t r1 = std::min<int64_t>(h, ceilDiv(box.top + box.size - vOff, f));
    const int64_t c0 = std::max<int64_t>(0, ceilDiv(box.left - hOff, f));
    const int64_t c1 = std::min<int64_t>(w, ceilDiv(box.left + box.size - hOff, f));
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* out = frame_.get() + r * w;
        for (int64_t c = c0; c < c1; ++c) {
            const int ch = channelOf(static_cast<uint64_t>(vOff + r), static_cast<uint64_t>(hOff + c));
            // The colour goes through the channel's table, so exposure, gain and flash light the
            // object like the scene.
            out[c] = lut_[ch][box.colour[ch]];
        }
    }
}

void CameraModel::addDefects(const Key& k, uint64_t frameNumber) {
    const uint64_t w = k.width, h = k.height;
    // Each frame starts at a different point in the noise table; masking with size − 1 wraps
    // correctly because the size is a power of two.
    uint64_t n = frameNumber * 977;
    // Noise that never equals the value it replaces, so every defect is visible.
    auto garble = [&](uint8_t& b) {
        uint8_t g = noise_[n++ & (noise_.size() - 1)];
        b = g == b ? static_cast<uint8_t>(g ^ 0x80) : g;
    };
    for (uint64_t c = 0; c < w; ++c) garble(frame_[c]);
    // This loop stops before the last row, which keeps its last byte.
    for (uint64_t r = 0; r + 1 < h; ++r) garble(frame_[r * w + w - 1]);
    const uint64_t line = 22 * uint64_t(k.exposure);
    if (line > 0 && line < h)  // row 0 is noise already
        for (uint64_t c = 0; c < w; ++c) garble(frame_[line * w + c]);
}

std::span<const uint8_t> CameraModel::readOut(const WireCapInfo& ci, const Readout& how) {
    const uint64_t pixels = uint64_t(ci.width) * ci.height;
    if (pixels == 0 || pixels > kMaxFrameBytes) return {};
    Key k{ci.width,
          ci.height,
          ci.horizontalOffset,
          ci.verticalOffset,
          ci.exposure,
          ci.gain,
          static_cast<uint8_t>(ci.control & kControlSensorBits),
          how.dark};
    // The object and defects go into frame_, so the cached base stays clean across frames with the
    // same settings.
    if (!keyValid_ || !(k == key_)) {
        renderBase(k);
        key_ = k;
        keyValid_ = true;
    }
    std::memcpy(frame_.get(), base_.get(), pixels);
    drawObject(k, how.frameNumber);
    // Applied after the object, so hot pixels show over it, and max keeps whichever value is
    // brighter.
    for (const auto& hp : hot_) frame_[hp.index] = std::max(frame_[hp.index], hp.level);
    if (how.defects) addDefects(k, how.frameNumber);
    return {frame_.get(), pixels};
}

CameraModel::Answer CameraModel::answer(const CommandBlock& cmd, uint16_t statusWord, Fault fault, const Readout& how) {
    Answer a;
    const bool frame = isFrameRequest(cmd);
    // Only frame requests and bit operations get a response; bit operations have no data phase.
    if ((!frame && !isBitOperation(cmd)) || fault == Fault::NoAnswer) return a;
    a.respond = true;
    a.response.size = cmd.size;
    a.response.commandMaj = cmd.commandMaj;
    a.response.statusMaj = statusWord;
    a.response.status = static_cast<uint32_t>(cmd.status);
    a.response.capInfo = cmd.capInfo;
    if (!frame) return a;

    const uint64_t pixels = uint64_t(cmd.capInfo.width) * cmd.capInfo.height;
    if (cmd.size == 0 || pixels == 0 || pixels > kMaxFrameBytes || cmd.size > kMaxFrameBytes) {
        a.response.size = 0;  // nothing the sensor can deliver
        return a;
    }
    readOut(cmd.capInfo, how);
    // Padding beyond Width × Height is zeroed; it fits because cmd.size was checked against
    // kMaxFrameBytes. For example, 640 × 480 with size 307712 sends 512 zero bytes at the end.
    if (cmd.size > pixels) std::memset(frame_.get() + pixels, 0, cmd.size - pixels);
    std::size_t len = cmd.size;
    // WrongSize claims 512 bytes more than it sends; ShortData sends half of what it claims.
    if (fault == Fault::WrongSize) a.response.size = cmd.size + 512;
    if (fault == Fault::ShortData) len /= 2;
    a.data = {frame_.get(), len};
    return a;
}

}  // namespace tarn::sim
