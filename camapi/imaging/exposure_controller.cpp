/*
 * Runs the exposure loop: start() issues a fresh nonzero token, and step() reads it once per
 * frame, measures the mean brightness of the central or selected region and moves cap.Exposure by
 * the gap to the target. finish() then clears the count and the token. Settings are copied under
 * the mutex on every step, so configure() and setRegion() may run on other threads. The token
 * compare-exchange in finish() ends only the run that was measured, so a start() that lands during
 * a step keeps its new run.
 */
#include "imaging/exposure_controller.h"

namespace tarn::imaging {

namespace {

// Every value goes into the step output. The result word is written and the callback called only
// when a callback is set, and the callback receives the result pointer even when it is null.
void report(ControllerStep& out, AeCallback callback, uint32_t* result, uint32_t value)
{
    out.add(value);
    if (callback == nullptr)
        return;
    if (result != nullptr)
        *result = value;
    callback(result);
}

} // namespace

void ExposureController::configure(uint8_t target, AeCallback callback, uint32_t* result)
{
    std::lock_guard lock(mutex_);
    settings_.target = target;
    settings_.callback = callback;
    settings_.result = result;
}

void ExposureController::start()
{
    // Tokens come from a wrapping counter, and zero means stopped, so a wrap to zero is skipped by
    // drawing once more.
    uint32_t token = generation_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (token == 0)
        token = generation_.fetch_add(1, std::memory_order_relaxed) + 1;
    token_.store(token, std::memory_order_relaxed);
}

void ExposureController::setRegion(PictureRegion region)
{
    std::lock_guard lock(mutex_);
    settings_.region = region;
}

uint8_t ExposureController::target() const
{
    std::lock_guard lock(mutex_);
    return settings_.target;
}

PictureRegion ExposureController::region() const
{
    std::lock_guard lock(mutex_);
    return settings_.region;
}

ExposureController::Settings ExposureController::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

void ExposureController::finish(ControllerStep& out, const Settings& s, uint32_t token, CapInfo& cap,
                                bool withReport)
{
    count_ = 0;
    // Clears the token only if it still equals the one this step read, so a start() or stop() made
    // since then stays in effect.
    token_.compare_exchange_strong(token, 0, std::memory_order_relaxed);
    out.finished = true;
    if (!withReport)
        return;
    // A registered listener is never told of a zero exposure.
    if (s.callback != nullptr && cap.Exposure < 1)
        cap.Exposure = 1;
    report(out, s.callback, s.result, cap.Exposure);
}

ControllerStep ExposureController::step(const RgbFrame& frame, CapInfo& cap)
{
    ControllerStep out;
    const uint32_t token = token_.load(std::memory_order_relaxed);
    if (token == 0 || !frame.valid())
        return out;
    const Settings s = settings();

    const bool central = area_ == Area::Central;
    const FrameRegion region =
        central ? FrameRegion::central(frame.width, frame.height)
                : FrameRegion::selected(s.region.x1, s.region.y1, s.region.x2, s.region.y2,
                                        frame.width, frame.height);
    // Nothing to measure: stop quietly rather than divide by zero.
    if (region.empty()) {
        finish(out, s, token, cap, false);
        return out;
    }

    const ChannelSums sums = region.measure(frame, central ? kCentralMark : kSelectedMark);
    // Integer mean over all three channels, e.g. sums 300, 360 and 420 over 2 pixels give 1080 / 6
    // = 180.
    const int64_t mean = int64_t((sums.red + sums.green + sums.blue) / (3 * sums.pixels));
    const int64_t diff = int64_t(s.target) - mean;
    // On a selected area the gap is truncated towards zero to tens and doubled, e.g. 37 becomes 60
    // and -9 becomes 0, which finishes at once.
    const int64_t d = central ? diff : (diff / 10) * 20;
    const uint32_t limit = central ? kCentralLimit : kSelectedLimit;

    // count_ counts the corrections made so far, so at most limit corrections happen. The step
    // after the last one finishes and reports the current exposure.
    if (d == 0 || count_ >= limit) {
        finish(out, s, token, cap, true);
        return out;
    }
    const int64_t exposure = cap.Exposure;
    // The sum would fall below zero, so exposure is clamped to 1 and the run ends.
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
    if (s.callback != nullptr && next < 1)
        next = 1;
    cap.Exposure = uint32_t(next);
    report(out, s.callback, s.result, cap.Exposure);
    ++count_;
    return out;
}

} // namespace tarn::imaging
