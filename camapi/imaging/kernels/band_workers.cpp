#include "imaging/kernels/band_workers.h"

namespace tarn::imaging {

BandWorkers::BandWorkers(int bands) : bands_(bands > 1 ? bands : 1), barrier_(bands_) {
    threads_.reserve(static_cast<std::size_t>(bands_ - 1));
    for (int b = 1; b < bands_; ++b) threads_.emplace_back([this, b] { loop(b); });
}

BandWorkers::~BandWorkers() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void BandWorkers::run(Job job, void* context) {
    {
        const std::lock_guard lock(mutex_);
        job_ = job;
        context_ = context;
        pending_ = bands_ - 1;
        ++generation_;
    }
    wake_.notify_all();
    job(context, 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
}

void BandWorkers::loop(int band) {
    std::uint64_t seen = 0;
    for (;;) {
        Job job;
        void* context;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            job = job_;
            context = context_;
        }
        job(context, band);
        bool last;
        {
            const std::lock_guard lock(mutex_);
            last = --pending_ == 0;
        }
        if (last) done_.notify_one();
    }
}

}  // namespace tarn::imaging
