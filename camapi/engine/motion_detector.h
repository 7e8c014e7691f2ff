#pragma once
// Motion detection on raw frames: every `interval` frames the region of the
// frame is compared with the reference, the frame compared last (after
// enable() or a change of size: the first frame then); a largest difference
// above the high threshold reports 1, one at or below the low threshold 0.
//
// Threads: settings from the application's thread, step() on the capture
// thread; single values are relaxed atomics, the region is guarded, and
// setCallback() returns once no call of the former callback runs elsewhere.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "imaging/control/callback_slot.h"
#include "qn_usb2.h"

namespace tarn::engine {

struct MotionRegion {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t high = 30, low = 20, interval = 10;
};

class MotionDetector {
public:
    MotionDetector();  // reserves the 2048 x 1536 reference frame; throws std::bad_alloc
    void setCallback(MotionCallback callback, uint32_t* result);
    void setRegion(const MotionRegion& region);
    // A fresh cycle (the next frame is the reference), switch := on.
    void enable(bool on);
    bool enabled() const;
    // The per-frame step on a raw frame of width x height bytes (row length
    // width). The region is clipped to the frame.
    void step(const uint8_t* raw, uint32_t width, uint32_t height);
    // The largest difference inside the region (clipped), for tests.
    static uint32_t maxDifference(const uint8_t* raw, const uint8_t* reference, uint32_t width, uint32_t height,
                                  const MotionRegion& region);

private:
    std::atomic<bool> on_{false};
    // Frames of the cycle so far; kFresh: the next frame is the reference.
    static constexpr uint32_t kFresh = UINT32_MAX;
    std::atomic<uint32_t> counter_{kFresh};
    mutable std::mutex mutex_;  // guards region_
    MotionRegion region_;
    imaging::ResultSlot callback_;
    std::unique_ptr<uint8_t[]> reference_;
    // The reference's shape; capture thread only, like the reference.
    uint32_t referenceWidth_ = 0, referenceHeight_ = 0;
};

}  // namespace tarn::engine
