#pragma once
// An event as the capture and display threads use it: set, reset, and a wait
// with a time-out that consumes the signal when the event resets itself.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarn::engine {

class Event {
public:
    enum class Reset { Auto, Manual };
    explicit Event(Reset reset, bool signalled = false) : autoReset_(reset == Reset::Auto), signalled_(signalled) {}

    void set() {
        {
            std::lock_guard g(mutex_);
            signalled_ = true;
        }
        autoReset_ ? cv_.notify_one() : cv_.notify_all();
    }
    void reset() {
        std::lock_guard g(mutex_);
        signalled_ = false;
    }
    // True when signalled within the time.
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock l(mutex_);
        if (!cv_.wait_for(l, timeout, [this] { return signalled_; })) return false;
        if (autoReset_) signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    const bool autoReset_;
    bool signalled_;
};

}  // namespace tarn::engine
