#pragma once
// What a white-balance or exposure controller shares with the application's
// thread: targets, callback and result word (changed together under a small
// mutex), the selected region, and the running state.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "imaging/control/picture_region.h"

namespace tarn::imaging {

template <typename Targets, typename Callback>
class ControllerSettings {
public:
    struct Values {
        Targets targets{};
        Callback callback = nullptr;
        uint32_t* result = nullptr;
        PictureRegion region;
    };

    explicit ControllerSettings(Targets defaults) { values_.targets = defaults; }

    void configure(Targets targets, Callback callback, uint32_t* result) {
        std::lock_guard lock(mutex_);
        values_.targets = targets;
        values_.callback = callback;
        values_.result = result;
    }
    void setRegion(PictureRegion region) {
        std::lock_guard lock(mutex_);
        values_.region = region;
    }
    Values values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

    // Each start takes a new non-zero token, so a step that ends the run it
    // began with cannot cancel a start made meanwhile.
    void start() {
        uint32_t token = generation_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (token == 0) token = generation_.fetch_add(1, std::memory_order_relaxed) + 1;
        token_.store(token, std::memory_order_relaxed);
    }
    void stop() { token_.store(0, std::memory_order_relaxed); }
    bool running() const { return token_.load(std::memory_order_relaxed) != 0; }
    uint32_t token() const { return token_.load(std::memory_order_relaxed); }
    // Ends the run that `token` names, unless a new one began.
    void finish(uint32_t token) { token_.compare_exchange_strong(token, 0, std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;  // guards values_
    Values values_;
    std::atomic<uint32_t> token_{0};
    std::atomic<uint32_t> generation_{0};
};

}  // namespace tarn::imaging
