#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tarn::app {

// Progress of one file read or write, and the request to stop it. The
// worker that reads or writes sets the percentage; any thread may read it
// and ask to stop.
class CodecProgress {
public:
    int percent() const { return percent_.load(std::memory_order_relaxed); }
    void stop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    // Worker side: the current step covers [from, to) of the whole.
    void setSpan(int from, int to) {
        from_ = from;
        to_ = to;
        percent_.store(from, std::memory_order_relaxed);
    }
    int spanFrom() const { return from_; }
    int spanTo() const { return to_; }
    // `done` of `total` of the current step; false once a stop was asked.
    bool report(std::uint64_t done, std::uint64_t total) {
        if (total > 0) {
            const std::uint64_t part = std::min(done, total) * std::uint64_t(to_ - from_) / total;
            percent_.store(from_ + int(part), std::memory_order_relaxed);
        }
        return !stopped();
    }

private:
    std::atomic<int> percent_{0};
    std::atomic<bool> stop_{false};
    int from_ = 0;
    int to_ = 100;
};

}  // namespace tarn::app
