#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "imaging/control/controller_settings.h"
#include "imaging/control/controller_step.h"
#include "imaging/control/picture_region.h"
#include "imaging/kernels/frame_region.h"
#include "qn_usb2.h"

namespace tarn::imaging {

// Closed-loop exposure: moves CapInfo.Exposure by the difference between the
// target and the measured mean brightness until it is met, the iteration
// budget is spent or the bounds are hit. While running, every step reports the
// new exposure.
//
// Threads: as WhiteBalanceController.
class ExposureController {
public:
    enum class Area { Central, Selected };

    static constexpr uint32_t kCentralLimit = 30;
    static constexpr uint32_t kSelectedLimit = 20;
    static constexpr uint32_t kMaxExposure = 5000;
    static constexpr uint8_t kDefaultTarget = 180;
    static constexpr uint8_t kCentralMark = 2;
    static constexpr uint8_t kSelectedMark = 20;

    explicit ExposureController(Area area) : area_(area) {}
    ExposureController(const ExposureController&) = delete;
    ExposureController& operator=(const ExposureController&) = delete;

    void configure(uint8_t target, AeCallback callback, uint32_t* result) {
        shared_.configure(target, callback, result);
    }
    void start(uint8_t target, AeCallback callback, uint32_t* result) {
        configure(target, callback, result);
        start();
    }
    void start() { shared_.start(); }
    void stop() { shared_.stop(); }
    bool running() const { return shared_.running(); }

    void setRegion(PictureRegion region) { shared_.setRegion(region); }
    void startRegion(PictureRegion region) {
        setRegion(region);
        start();
    }

    uint8_t target() const { return shared_.values().targets; }
    PictureRegion region() const { return shared_.values().region; }

    // One iteration on a converted frame; changes cap.Exposure. Does nothing
    // while stopped. Only one thread may step a controller.
    ControllerStep step(const RgbFrame& frame, CapInfo& cap);

    uint32_t iterations() const { return count_; }

private:
    using Shared = ControllerSettings<uint8_t, AeCallback>;
    using Settings = Shared::Values;
    void finish(ControllerStep& out, const Settings& s, uint32_t token, CapInfo& cap, bool withReport);
    void report(ControllerStep& out, uint32_t value) {
        out.add(value);
        shared_.report(value);
    }

    const Area area_;
    Shared shared_{kDefaultTarget};
    uint32_t count_ = 0;  // stepping thread only
};

}  // namespace tarn::imaging
