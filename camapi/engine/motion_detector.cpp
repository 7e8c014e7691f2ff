#include "engine/motion_detector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarn::engine {

namespace {

// [begin, begin + length) clipped to [0, limit), in 64 bits so that no sum
// of 32-bit region values overflows.
std::pair<int64_t, int64_t> clip(int32_t begin, int32_t length, uint32_t limit) {
    const int64_t lo = std::max<int64_t>(begin, 0);
    const int64_t hi = std::min<int64_t>(int64_t(begin) + length, limit);
    return {lo, std::max(lo, hi)};
}

}  // namespace

// Left unfilled: step() compares only what it copied (zeroing 3 MB on every
// open was most of an open's time under ThreadSanitizer).
MotionDetector::MotionDetector() : reference_(std::make_unique_for_overwrite<uint8_t[]>(QN_MAX_RAW_BYTES)) {}

void MotionDetector::setCallback(MotionCallback callback, uint32_t* result) { callback_.set(callback, result); }

void MotionDetector::setRegion(const MotionRegion& region) {
    const std::lock_guard g(mutex_);
    region_ = region;
}

void MotionDetector::enable(bool on) {
    // Counter first: the capture thread that sees the switch on also sees
    // the fresh cycle.
    counter_.store(kFresh, std::memory_order_relaxed);
    on_.store(on, std::memory_order_release);
}

bool MotionDetector::enabled() const { return on_.load(std::memory_order_relaxed); }

uint32_t MotionDetector::maxDifference(const uint8_t* raw, const uint8_t* reference, uint32_t width, uint32_t height,
                                       const MotionRegion& region) {
    const auto [x0, x1] = clip(region.x, region.width, width);
    const auto [y0, y1] = clip(region.y, region.height, height);
    int m = 0;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* a = raw + y * width;
        const uint8_t* b = reference + y * width;
        for (int64_t x = x0; x < x1; ++x) m = std::max(m, std::abs(int(a[x]) - int(b[x])));
    }
    return uint32_t(m);
}

void MotionDetector::step(const uint8_t* raw, uint32_t width, uint32_t height) {
    if (!on_.load(std::memory_order_acquire) || raw == nullptr) return;
    if (uint64_t(width) * height > QN_MAX_RAW_BYTES) return;
    MotionRegion region;
    {
        // Copied out so that the callback may change the settings.
        const std::lock_guard g(mutex_);
        region = region_;
    }
    const bool listened = callback_.registered();
    const uint32_t start = counter_.load(std::memory_order_relaxed);
    uint32_t counter = start;
    // A frame of another size starts a new cycle: the reference must cover
    // what is compared.
    if (width != referenceWidth_ || height != referenceHeight_) counter = kFresh;
    // Only the capture thread touches the reference frame.
    if (counter == kFresh) {
        std::memcpy(reference_.get(), raw, size_t(width) * height);
        referenceWidth_ = width;
        referenceHeight_ = height;
        counter = 0;
    }
    ++counter;
    const bool compare = int64_t(counter) == region.interval;
    if (compare) counter = 0;
    // An enable() that raced with this frame wins: its fresh cycle stays.
    uint32_t expected = start;
    counter_.compare_exchange_strong(expected, counter, std::memory_order_relaxed);
    if (!compare) return;

    const uint32_t m = listened ? maxDifference(raw, reference_.get(), width, height, region) : 0;
    // The compared frame is the next cycle's reference: a cycle that began
    // with the frame after it would never see a change between the two.
    std::memcpy(reference_.get(), raw, size_t(width) * height);
    if (!listened) return;
    if (int64_t(m) > region.high) callback_.report(1);
    if (int64_t(m) <= region.low) callback_.report(0);
}

}  // namespace tarn::engine
