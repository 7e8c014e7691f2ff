#include "imaging/kernels/band_workers.h"

#include <chrono>

namespace tarn::imaging {

namespace {

// How long run() watches the last parts before it sleeps.
constexpr auto kWatch = std::chrono::microseconds(500);

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

BandWorkers::BandWorkers(int threads) : threads_(threads > 1 ? threads : 1) {
    workers_.reserve(static_cast<std::size_t>(threads_ - 1));
    for (int t = 1; t < threads_; ++t) workers_.emplace_back([this] { loop(); });
}

BandWorkers::~BandWorkers() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void BandWorkers::run(Job job, void* context, int count) {
    std::unique_lock lock(mutex_);
    job_ = job;
    context_ = context;
    count_ = count;
    next_ = 0;
    finished_.store(0, std::memory_order_relaxed);
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    work(lock);
    if (finished_.load(std::memory_order_relaxed) != count_) {
        // The parts still running are the last ones, mostly shorter than the
        // wake-up of a sleeping thread: watch for their end awake first.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kWatch;
        while (finished_.load(std::memory_order_acquire) != count && std::chrono::steady_clock::now() < until) pause();
        lock.lock();
    }
    done_.wait(lock, [this] { return finished_.load(std::memory_order_relaxed) == count_; });
}

void BandWorkers::work(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
        const int part = next_++;
        const Job job = job_;
        void* context = context_;
        lock.unlock();
        job(context, part);
        lock.lock();
        if (finished_.fetch_add(1, std::memory_order_release) + 1 == count_) done_.notify_one();
    }
}

void BandWorkers::loop() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        work(lock);
    }
}

}  // namespace tarn::imaging
