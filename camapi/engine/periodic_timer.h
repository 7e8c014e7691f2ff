#pragma once
// Calls a function every period on a thread of its own until stopped.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/library_thread.h"

namespace tarn::engine {

class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    void start(std::chrono::milliseconds period, std::function<void()> tick) {
        stop();
        {
            std::lock_guard g(mutex_);
            stopping_ = false;
        }
        thread_ = std::thread([this, period, tick = std::move(tick)] {
            markLibraryThread();
            auto next = std::chrono::steady_clock::now() + period;
            std::unique_lock l(mutex_);
            while (!cv_.wait_until(l, next, [this] { return stopping_; })) {
                l.unlock();
                tick();
                l.lock();
                next += period;
            }
        });
    }
    // Waits for a running tick to return. From inside the tick it only asks
    // the thread to end; the owner must then outlive the tick (see retire()).
    void stop() {
        {
            std::lock_guard g(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    bool onTimerThread() const { return thread_.get_id() == std::this_thread::get_id(); }
    bool running() const { return thread_.joinable(); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarn::engine
