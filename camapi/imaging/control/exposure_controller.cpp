/*
 * Steps closed-loop exposure once per frame. Each step compares the mean over the central or
 * selected area with the target and moves cap.Exposure by the difference. finish ends the run only
 * while its start token is still current.
 */
#include "imaging/control/exposure_controller.h"

namespace tarn::imaging {

void ExposureController::finish(ControllerStep& out, const Settings& s, uint32_t token, CapInfo& cap, bool withReport) {
    // Reset so that the next run gets the full iteration budget.
    count_ = 0;
    shared_.finish(token);
    out.finished = true;
    if (!withReport) return;
    // A registered listener is never told of a zero exposure.
    if (s.listened && cap.Exposure < 1) cap.Exposure = 1;
    report(out, cap.Exposure);
}

ControllerStep ExposureController::step(const RgbFrame& frame, CapInfo& cap) {
    ControllerStep out;
    const uint32_t token = shared_.token();
    if (token == 0 || !frame.valid()) return out;
    const Settings s = shared_.values();

    const bool central = area_ == Area::Central;
    const FrameRegion region =
        central ? FrameRegion::central(frame.width, frame.height)
                : FrameRegion::selected(s.region.x1, s.region.y1, s.region.x2, s.region.y2, frame.width, frame.height);
    // Nothing to measure: stop quietly rather than divide by zero.
    if (region.empty()) {
        finish(out, s, token, cap, false);
        return out;
    }

    const ChannelSums sums = region.measure(frame, central ? kCentralMark : kSelectedMark);
    const int64_t mean = int64_t((sums.red + sums.green + sums.blue) / (3 * sums.pixels));
    const int64_t diff = int64_t(s.targets) - mean;
    // The selected area steps in tens, doubled, truncating toward zero: a difference of 37 gives
    // 60 and -15 gives -20. Anything within 9 gives 0, which finishes the run.
    const int64_t d = central ? diff : (diff / 10) * 20;
    const uint32_t limit = central ? kCentralLimit : kSelectedLimit;

    if (d == 0 || count_ >= limit) {
        finish(out, s, token, cap, true);
        return out;
    }
    const int64_t exposure = cap.Exposure;
    if (d < 0 && -d > exposure) {
        cap.Exposure = 1;
        finish(out, s, token, cap, true);
        return out;
    }
    int64_t next = exposure + d;
    if (next > int64_t(kMaxExposure)) {
        cap.Exposure = kMaxExposure;
        finish(out, s, token, cap, true);
        return out;
    }
    // A step of exactly minus the exposure, e.g. 40 - 40, gives 0 here; it is raised to 1 only
    // when a listener is registered.
    if (s.listened && next < 1) next = 1;
    cap.Exposure = uint32_t(next);
    report(out, cap.Exposure);
    ++count_;
    return out;
}

}  // namespace tarn::imaging
