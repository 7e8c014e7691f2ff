/*
 * Spreads one job's parts over the constructor's threads and the caller: run() publishes the job
 * under mutex_ and bumps generation_, which wakes each worker in loop(); every thread claims
 * indices through work() until none remain, and the caller waits on done_ until all parts have
 * finished.
 */
#include "imaging/kernels/band_workers.h"

namespace tarn::imaging {

BandWorkers::BandWorkers(int threads) : threads_(threads > 1 ? threads : 1) {
    // The caller counts as one of the threads, so only threads_ - 1 are started, and none when
    // threads is 1 or less.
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
    finished_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    work(lock);
    done_.wait(lock, [this] { return finished_ == count_; });
}

void BandWorkers::work(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
        const int part = next_++;
        const Job job = job_;
        void* context = context_;
        lock.unlock();
        job(context, part);
        lock.lock();
        if (++finished_ == count_) done_.notify_one();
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
