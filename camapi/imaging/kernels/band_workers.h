#pragma once

#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn::imaging {

// A fixed set of threads that run one job over bands of a picture: the
// calling thread does band 0, each worker one more band, and run() returns
// when every band is done. Threads are started once, in the constructor, and
// sleep between jobs; nothing is allocated per job.
class BandWorkers {
public:
    using Job = void (*)(void* context, int band);

    // bands: how many threads take part, the caller included (at least 1).
    explicit BandWorkers(int bands);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int bands() const { return bands_; }

    // Runs job(context, b) for every band b at once. One run at a time.
    void run(Job job, void* context);

    // Inside a job: waits until every band has reached the same sync.
    void sync() { barrier_.arrive_and_wait(); }

private:
    void loop(int band);

    const int bands_;
    std::barrier<> barrier_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Job job_ = nullptr;
    void* context_ = nullptr;
    std::uint64_t generation_ = 0;
    int pending_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tarn::imaging
