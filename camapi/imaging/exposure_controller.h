#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "imaging/controller_step.h"
#include "imaging/frame_region.h"
#include "imaging/picture_region.h"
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

    void configure(uint8_t target, AeCallback callback, uint32_t* result);
    void start(uint8_t target, AeCallback callback, uint32_t* result)
    {
        configure(target, callback, result);
        start();
    }
    void start();
    void stop() { token_.store(0, std::memory_order_relaxed); }
    bool running() const { return token_.load(std::memory_order_relaxed) != 0; }

    void setRegion(PictureRegion region);
    void startRegion(PictureRegion region)
    {
        setRegion(region);
        start();
    }

    uint8_t target() const;
    PictureRegion region() const;

    // One iteration on a converted frame; changes cap.Exposure. Does nothing
    // while stopped. Only one thread may step a controller.
    ControllerStep step(const RgbFrame& frame, CapInfo& cap);

    uint32_t iterations() const { return count_; }

private:
    struct Settings {
        uint8_t target = kDefaultTarget;
        AeCallback callback = nullptr;
        uint32_t* result = nullptr;
        PictureRegion region;
    };
    Settings settings() const;
    void finish(ControllerStep& out, const Settings& s, uint32_t token, CapInfo& cap,
                bool withReport);

    const Area area_;
    mutable std::mutex mutex_; // guards settings_
    Settings settings_;
    std::atomic<uint32_t> token_{0};
    std::atomic<uint32_t> generation_{0};
    uint32_t count_ = 0; // stepping thread only
};

} // namespace tarn::imaging
