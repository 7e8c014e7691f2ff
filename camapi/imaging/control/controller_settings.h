#pragma once
// What a white-balance or exposure controller shares with the application's
// thread: targets and the selected region (under a small mutex), the callback
// with its result word, and the running state.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "imaging/control/callback_slot.h"
#include "imaging/control/picture_region.h"

namespace tarn::imaging {

template <typename Targets, typename Callback>
class ControllerSettings {
public:
    struct Values {
        Targets targets{};
        bool listened = false;  // a callback is registered (a hint: it may change)
        PictureRegion region;
    };

    explicit ControllerSettings(Targets defaults) { values_.targets = defaults; }

    // Returns once no call of the former callback runs on another thread, so
    // that the caller may free the former result word.
    void configure(Targets targets, Callback callback, uint32_t* result) {
        {
            std::lock_guard lock(mutex_);
            values_.targets = targets;
        }
        callback_.set(callback, result);
    }
    void setRegion(PictureRegion region) {
        std::lock_guard lock(mutex_);
        values_.region = region;
    }
    Values values() const {
        std::lock_guard lock(mutex_);
        Values v = values_;
        v.listened = callback_.registered();
        return v;
    }
    void report(uint32_t value) { callback_.report(value); }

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
    ResultSlot callback_;
    std::atomic<uint32_t> token_{0};
    std::atomic<uint32_t> generation_{0};
};

}  // namespace tarn::imaging
