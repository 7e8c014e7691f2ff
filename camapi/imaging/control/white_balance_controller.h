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

struct WhiteBalanceTargets {
    uint8_t red = 180;
    uint8_t green = 180;
    uint8_t blue = 180;
};

// Closed-loop white balance: a balance stage that steers the red and blue (and,
// on a selected area, green) gains towards the measured or target means, then a
// level stage that pulls the gain sum into a usable range.
//
// Threads: configure/start/stop/setRegion may be called from any thread while
// one other thread calls step() once per frame. configure() returns only once
// no call of the former callback runs on another thread.
class WhiteBalanceController {
public:
    enum class Area { Central, Selected };

    static constexpr uint32_t kCentralBalanceLimit = 20;  // last count that may still correct
    static constexpr uint32_t kSelectedBalanceLimit = 10;
    static constexpr uint32_t kLevelLimit = 15;
    static constexpr uint8_t kCentralMark = 2;
    static constexpr uint8_t kSelectedMark = 20;

    explicit WhiteBalanceController(Area area) : area_(area) {}
    WhiteBalanceController(const WhiteBalanceController&) = delete;
    WhiteBalanceController& operator=(const WhiteBalanceController&) = delete;

    // Stores targets, callback and result word; does not start.
    void configure(WhiteBalanceTargets targets, AwbCallback callback, uint32_t* result) {
        shared_.configure(targets, callback, result);
    }
    void start(WhiteBalanceTargets targets, AwbCallback callback, uint32_t* result) {
        configure(targets, callback, result);
        start();
    }
    void start() { shared_.start(); }
    void stop() { shared_.stop(); }
    bool running() const { return shared_.running(); }

    void setRegion(PictureRegion region) { shared_.setRegion(region); }
    // The preview window's release of a selection: store it and run.
    void startRegion(PictureRegion region) {
        setRegion(region);
        start();
    }

    WhiteBalanceTargets targets() const { return shared_.values().targets; }
    PictureRegion region() const { return shared_.values().region; }

    // One iteration on a converted frame; changes cap.Gain. Does nothing while
    // stopped. Only one thread may step a controller.
    ControllerStep step(const RgbFrame& frame, CapInfo& cap);

    uint32_t balanceIterations() const { return balanceCount_; }
    uint32_t levelIterations() const { return levelCount_; }

    // Adds a correction to a gain byte, keeping the result in 1..63 the way
    // the camera firmware expects (byte wrap first, then the bounds).
    static uint8_t correctGain(uint8_t gain, int32_t correction);
    // One level iteration on the three gains; false when they are already in
    // range and nothing changed.
    static bool levelGains(uint8_t (&gain)[3]);
    // Gains in bits 0-23; with the exposure byte, Exposure/2 in bits 24-31.
    static uint32_t resultWord(const CapInfo& cap, bool withExposure);

private:
    using Shared = ControllerSettings<WhiteBalanceTargets, AwbCallback>;
    using Settings = Shared::Values;
    void report(ControllerStep& out, uint32_t value);

    const Area area_;
    Shared shared_{WhiteBalanceTargets{}};
    uint32_t balanceCount_ = 0;  // stepping thread only
    uint32_t levelCount_ = 0;
};

}  // namespace tarn::imaging
