#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn::imaging {

// A fixed set of threads that share the parts of one job: run() hands out
// parts 0..count-1 to whoever is free, the calling thread included, and
// returns when every part is done. A worker kept off the processor (a busy
// machine) therefore slows nothing down: the caller takes its parts. Threads
// are started once, in the constructor, and sleep between jobs; nothing is
// allocated per job.
class BandWorkers {
public:
    using Job = void (*)(void* context, int part);

    // threads: how many threads may work on a job, the caller included.
    explicit BandWorkers(int threads);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int threads() const { return threads_; }

    // Runs job(context, p) once for every part p < count. One run at a time.
    void run(Job job, void* context, int count);

private:
    void loop();
    // Takes and does parts of the current job until none is left.
    void work(std::unique_lock<std::mutex>& lock);

    const int threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Job job_ = nullptr;
    void* context_ = nullptr;
    int count_ = 0, next_ = 0, finished_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tarn::imaging
