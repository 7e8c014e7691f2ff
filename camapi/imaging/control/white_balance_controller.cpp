/*
 * Steps white balance once per frame in two stages. The balance stage moves gains by an eighth of
 * the gap between channel means: red and blue toward green for the central area, all three toward
 * the targets for a selected one. Once balanced or out of budget, the level stage shifts all gains
 * together until their sum and peak are in range, then the run ends with a report of the gains and
 * exposure.
 */
#include "imaging/control/white_balance_controller.h"

namespace tarn::imaging {

uint8_t WhiteBalanceController::correctGain(uint8_t gain, int32_t correction) {
    if (correction == 0) return gain;
    uint8_t g = uint8_t(gain + correction);
    // Reading the wrapped byte as signed catches both 0 and underflow: gain 5 with correction -9
    // wraps to 252, reads as -4 and becomes 1.
    if (int8_t(g) < 1) g = 1;
    if (g > 63) g = 63;
    return g;
}

bool WhiteBalanceController::levelGains(uint8_t (&gain)[3]) {
    const int sum = gain[0] + gain[1] + gain[2];
    // Too dark overall: 10, 20, 30 (sum 60) becomes 25, 35, 45.
    if (sum < 72) {
        for (uint8_t& g : gain) {
            const int raised = g + (g > 40 ? 5 : 15);
            g = uint8_t(raised > 63 ? 63 : raised);
        }
        return true;
    }
    if (gain[0] > 60 || gain[1] > 60 || gain[2] > 60) {
        for (uint8_t& g : gain) {
            // 62, 20, 10 becomes 47, 15, 5; a gain of 3 wraps below zero and is held at 1.
            g = uint8_t(g - (g > 30 ? 15 : 5));
            if (int8_t(g) < 1) g = 1;
        }
        return true;
    }
    return false;
}

uint32_t WhiteBalanceController::resultWord(const CapInfo& cap, bool withExposure) {
    // Red goes in byte 0, green in byte 1, blue in byte 2; the final word adds the low 8 bits of
    // half the exposure in byte 3.
    uint32_t word = uint32_t(cap.Gain[0]) | uint32_t(cap.Gain[1]) << 8 | uint32_t(cap.Gain[2]) << 16;
    if (withExposure) word |= ((cap.Exposure / 2) & 0xFFu) << 24;
    return word;
}

void WhiteBalanceController::report(ControllerStep& out, uint32_t value) {
    out.add(value);
    shared_.report(value);
}

ControllerStep WhiteBalanceController::step(const RgbFrame& frame, CapInfo& cap) {
    ControllerStep out;
    const uint32_t token = shared_.token();
    if (token == 0 || !frame.valid()) return out;
    const Settings s = shared_.values();

    const FrameRegion region = area_ == Area::Central ? FrameRegion::central(frame.width, frame.height)
                                                      : FrameRegion::selected(s.region.x1, s.region.y1, s.region.x2,
                                                                              s.region.y2, frame.width, frame.height);
    // An empty area has nothing to balance: straight to the level stage.
    if (!region.empty()) {
        const ChannelSums sums = region.measure(frame, area_ == Area::Central ? kCentralMark : kSelectedMark);
        const auto n = sums.pixels;
        const int32_t mR = int32_t(sums.red / n);
        const int32_t mG = int32_t(sums.green / n);
        const int32_t mB = int32_t(sums.blue / n);
        if (area_ == Area::Central) {
            // Truncation means a channel within 7 of green is already balanced. For example, green
            // 120 and red 100 raise the red gain by 2.
            const int32_t dR = (mG - mR) / 8;
            const int32_t dB = (mG - mB) / 8;
            // The <= allows kCentralBalanceLimit + 1 balance steps per run.
            if ((dR != 0 || dB != 0) && balanceCount_ <= kCentralBalanceLimit) {
                cap.Gain[0] = correctGain(cap.Gain[0], dR);
                cap.Gain[2] = correctGain(cap.Gain[2], dB);
                ++balanceCount_;
                return out;
            }
        } else {
            const int32_t dR = (int32_t(s.targets.red) - mR) / 8;
            const int32_t dG = (int32_t(s.targets.green) - mG) / 8;
            const int32_t dB = (int32_t(s.targets.blue) - mB) / 8;
            if ((dR != 0 || dG != 0 || dB != 0) && balanceCount_ < kSelectedBalanceLimit) {
                cap.Gain[0] = correctGain(cap.Gain[0], dR);
                cap.Gain[1] = correctGain(cap.Gain[1], dG);
                cap.Gain[2] = correctGain(cap.Gain[2], dB);
                ++balanceCount_;
                return out;
            }
        }
        // If levelling does not finish here, later frames measure again and may balance again.
        balanceCount_ = 0;
        report(out, resultWord(cap, false));
    }

    uint8_t gains[3] = {cap.Gain[0], cap.Gain[1], cap.Gain[2]};
    bool finished = !levelGains(gains);
    cap.Gain[0] = gains[0];
    cap.Gain[1] = gains[1];
    cap.Gain[2] = gains[2];
    // Reaching kLevelLimit level steps ends the run even if the gains are still out of range.
    if (++levelCount_ >= kLevelLimit) finished = true;
    if (finished) {
        levelCount_ = 0;
        shared_.finish(token);
        out.finished = true;
        report(out, resultWord(cap, true));
    }
    return out;
}

}  // namespace tarn::imaging
