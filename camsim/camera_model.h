#pragma once
// The camera without its cable: turns command blocks into responses and frame
// data, and reads frames out of the simulated sensor. No sockets, no threads:
// one model serves one connection at a time (not thread-safe).
//
// Readout: frame sample (r, c) shows the scene at sensor row VerticalOffset +
// r*f and column HorizontalOffset + c*f (f from the decimation bits); the
// colour it carries follows the frame's own parity shifted by the offsets
// (RGGB: red where (VerticalOffset + r) and (HorizontalOffset + c) are both
// even), so decimated frames stay in colour. Positions off the sensor read
// black. Brightness is scene x Exposure / 1024 x (1 + gain level / 32), the
// flash bit multiplies the light by 4, 255 saturates. Dark mode (lens cap on)
// leaves a near-black frame. Hot pixels show in every frame.
//
// Readout defects, all repaired by the host: row 0 is noise, the last byte of
// every row but the last is noise, and row 22 x Exposure (when inside the
// frame) is noise.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "device/wire.h"
#include "fault.h"

namespace tarn::sim {

class CameraModel {
public:
    static constexpr uint32_t kMaxFrameBytes = 2048u * 1536u;
    static constexpr uint32_t kFlashGain = 4;
    // The exposure that shows the scene as it is at gain level 0; the usual
    // settings (exposure 500, gains about 32) then give a well-lit picture.
    static constexpr uint64_t kFullScaleExposure = 1024;

    struct Readout {
        bool dark = false;
        uint64_t frameNumber = 0;  // places the moving object
        bool defects = true;       // false: the clean picture, for comparison
    };

    struct Answer {
        bool respond = false;  // false: the camera stays silent
        device::ResponseBlock response;
        std::span<const uint8_t> data;  // the data phase; empty: none
    };

    CameraModel();

    // The Width x Height samples the sensor reads out for `ci`; empty when the
    // size is zero or larger than the sensor. Valid until the next call.
    std::span<const uint8_t> readOut(const device::WireCapInfo& ci, const Readout& how);

    // What the camera answers to a command block. `statusWord` goes into
    // StatusMaj. Unknown commands get no answer.
    Answer answer(const device::CommandBlock& cmd, uint16_t statusWord, Fault fault, const Readout& how);

    static bool isFrameRequest(const device::CommandBlock& cmd);
    static bool isBitOperation(const device::CommandBlock& cmd);
    static bool waitsForTrigger(const device::CommandBlock& cmd);
    // The host's gain level 0..63 behind a wire gain value.
    static int gainLevel(uint8_t wireGain);

private:
    struct Key {
        uint32_t width = 0, height = 0, hOffset = 0, vOffset = 0, exposure = 0;
        std::array<uint8_t, 3> gain{};
        uint8_t control = 0;
        bool dark = false;
        bool operator==(const Key&) const = default;
    };
    struct Hot {
        uint32_t index;
        uint8_t level;
    };

    void renderBase(const Key& k);
    void drawObject(const Key& k, uint64_t frameNumber);
    void addDefects(const Key& k, uint64_t frameNumber);

    // Left unfilled: every byte is drawn before it is read or sent, and
    // zeroing two full frames made each claim slow under ThreadSanitizer.
    std::unique_ptr<uint8_t[]> base_;   // clean picture of the current settings
    std::unique_ptr<uint8_t[]> frame_;  // what goes out
    std::array<std::array<uint8_t, 256>, 3> lut_{};
    std::vector<Hot> hot_;
    std::array<uint8_t, 4096> noise_{};
    Key key_;
    bool keyValid_ = false;
};

}  // namespace tarn::sim
