/*
 * Runs an interval series of shots. start() fixes the schedule (start time, interval, count) and
 * either hands a video output to a VideoRecorder or sets up one frame slot, a StillWriter, a
 * FrameLog and a picture thread. submit() decides under mutex_ whether a shot is due and counts
 * the shots it skipped as missed. It then either forwards the frame to the recorder or copies it
 * into the slot outside the lock. run() waits on changed_ for a full slot, writes the numbered
 * picture and its sidecar line, and gives each missed shot a dropped line. stop() records
 * stopDue_, waits for any copy, joins the thread and settles the missed count.
 */
#include "time_lapse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "video_format.h"
#include "video_writer.h"

namespace tarn::media {

namespace {

// The result of clock_gettime is not checked; on failure the zeroed timespec gives 0.
int64_t nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

TimeLapse::TimeLapse() = default;

TimeLapse::~TimeLapse() { stop(); }

// Shots are 0-based but file numbers start at 1, so shot 0 of NAME.png is NAME0001.png.
std::string TimeLapse::shotPath(uint64_t k) const { return numberedPath(path_, k + 1); }

bool TimeLapse::start(const std::string& path, uint32_t width, uint32_t height, const Options& options,
                      std::string& error) {
    error.clear();
    {
        std::lock_guard lock(mutex_);
        // Only this check is under the lock; the setup below runs unlocked, because no picture
        // thread exists yet.
        if (running_) {
            error = "already running";
            return false;
        }
    }
    // Besides rejecting a zero or negative interval, this keeps submit() and dueNow() from
    // dividing by zero.
    if (options.interval.count() <= 0 || options.count == 0) {
        error = "the interval and the number of shots must be above 0";
        return false;
    }
    const auto still = stillFormatOf(path);
    const auto video = videoFormatOf(path);
    if (!still && !video) {
        error = path + ": the name must end in .bmp, .png, .tif, .avi, .mkv or .mp4";
        return false;
    }
    path_ = path;
    width_ = width;
    height_ = height;
    count_ = options.count;
    intervalNs_ = options.interval.count();
    if (video) {
        auto recorder = std::make_unique<VideoRecorder>();
        VideoRecorder::Options o;
        // A rate of 0 becomes 1 frame per second. Constant-rate timing places each shot one frame
        // apart, whatever wall time passed between shots. The frame limit stops the recorder after
        // count shots.
        o.rate = std::max<uint32_t>(1, options.videoRate);
        o.constantRate = true;
        o.frameLimit = count_;
        if (!recorder->start(path, width, height, o, error)) return false;
        video_ = std::move(recorder);
        logPath_ = video_->frameLogPath();
    } else {
        try {
            slot_ = std::make_unique_for_overwrite<uint8_t[]>(VideoWriter::frameAllocation(width, height));
        } catch (const std::bad_alloc&) {
            error = "not enough memory for a frame";
            return false;
        }
        if (!still_.open(*still, width, height, error)) return false;
        logPath_ = frameLogPathFor(path);
        if (!log_.open(logPath_, error)) return false;
    }
    // startNs_ is taken only after the files are open, so setup time does not count against shot
    // 0.
    std::lock_guard lock(mutex_);
    startNs_ = nowNs(CLOCK_MONOTONIC);
    nextShot_ = 0;
    slotFull_ = false;
    stats_ = Stats{};
    stats_.nextShotNs = startNs_;
    running_ = true;
    stopping_ = false;
    // A video output gets no picture thread; the recorder's own thread writes its frames.
    if (!video_) thread_ = std::thread(&TimeLapse::run, this);
    return true;
}

void TimeLapse::submit(const uint8_t* frame, uint32_t width, uint32_t height, const FrameStamp* stamp) {
    if (!frame) return;
    FrameStamp own;
    if (!stamp) {
        own.monotonicNs = nowNs(CLOCK_MONOTONIC);
        own.realtimeNs = nowNs(CLOCK_REALTIME);
        own.width = width;
        own.height = height;
        stamp = &own;
    }
    std::unique_lock lock(mutex_);
    // Frames are ignored once the series has failed or all count shots have been served.
    if (!running_ || stopping_ || stats_.failed || nextShot_ >= count_) return;
    // A frame of another size is ignored and not counted as missed.
    if (width != width_ || height != height_) return;
    const int64_t t = stamp->monotonicNs;
    // The frame came too early for the next shot.
    if (t < shotTime(nextShot_)) return;
    if (slotFull_ || slotFilling_) return;  // the writer is busy: a later frame may still serve this shot
    // The latest shot due; those before it had no frame.
    const uint64_t due = std::min<uint64_t>(uint64_t((t - startNs_) / intervalNs_), count_ - 1);
    const uint64_t firstMissed = nextShot_;
    stats_.missed += due - nextShot_;
    nextShot_ = due + 1;
    stats_.nextShotNs = nextShot_ < count_ ? shotTime(nextShot_) : 0;
    if (video_) {
        lock.unlock();
        // The gap shows in the sidecar, one line for each shot missed.
        const int64_t wallOffset = nowNs(CLOCK_REALTIME) - nowNs(CLOCK_MONOTONIC);
        for (uint64_t k = firstMissed; k < due; ++k) video_->skip(missedShot(k, wallOffset));
        const bool taken = video_->submit(frame, width, height, stamp);
        lock.lock();
        // A frame the recorder refuses, for example because its queue is full, turns the shot into
        // a missed one.
        ++(taken ? stats_.taken : stats_.missed);
        changed_.notify_all();
        return;
    }
    // slotFilling_ is set before unlocking so that run() and stop() wait for the copy. The stamp
    // is copied now because it may point at the local own.
    slotFilling_ = true;
    slotShot_ = due;
    slotStamp_ = *stamp;
    lock.unlock();
    // Outside the lock; the thread reads the slot only once it is full.
    std::memcpy(slot_.get(), frame, VideoWriter::frameBytes(width_, height_));
    lock.lock();
    slotFilling_ = false;
    slotFull_ = true;
    changed_.notify_all();
}

void TimeLapse::run() {
    // Each shot gets exactly one sidecar line, in shot order. logged is the number of shots
    // written so far.
    uint64_t logged = 0;  // shots with a line
    const int64_t wallOffset = nowNs(CLOCK_REALTIME) - nowNs(CLOCK_MONOTONIC);
    const auto logMissedUpTo = [&](uint64_t end) {
        for (; logged < end; ++logged) log_.add(missedShot(logged, wallOffset), false);
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return slotFull_ || (stopping_ && !slotFilling_); });
        // A full slot is still written while stopping; an empty slot while stopping ends the loop.
        if (!slotFull_) break;
        const uint64_t shot = slotShot_;
        const FrameStamp stamp = slotStamp_;
        lock.unlock();
        std::string error;
        // Shots skipped between the previous picture and this one get their dropped lines first.
        logMissedUpTo(shot);
        const bool ok = still_.write(slot_.get(), shotPath(shot), error);
        log_.add(stamp, ok);
        logged = shot + 1;
        const bool flushed = log_.flush();
        lock.lock();
        // The slot is freed only after the write, so submit() cannot overwrite a picture still in
        // use.
        slotFull_ = false;
        if (ok && flushed) {
            ++stats_.taken;
        } else {
            if (!ok) ++stats_.missed;
            stats_.failed = true;
            // A failed picture counts as missed, and its error takes precedence over the
            // sidecar's.
            stats_.error = ok ? log_.error() : error;
        }
        changed_.notify_all();
        // After a failure submit() refuses every frame, because stats_.failed is set.
        if (stats_.failed) break;
    }
    // Shots whose time came without a frame; those not yet due are not part
    // of a cancelled series.
    const uint64_t due = stopping_ ? stopDue_ : dueNow();
    lock.unlock();
    logMissedUpTo(due);
    log_.close();
}

bool TimeLapse::waitDone(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        if (stats_.failed) return true;
        // A frame still in the slot has yet to be written.
        if (slotFull_ || slotFilling_) return false;
        // All served, or one interval past the last shot's time: the rest
        // had no frame.
        return nextShot_ >= count_ || nowNs(CLOCK_MONOTONIC) > shotTime(count_ - 1) + intervalNs_;
    });
}

bool TimeLapse::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second stop(), or a stop() without start(), only reports whether the last series
        // failed.
        if (!running_) return !stats_.failed;
        stopping_ = true;
        // One count of the shots due, for the sidecar and the figures alike.
        stopDue_ = dueNow();
    }
    // A frame being copied is finished first: the slot outlives it.
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !slotFilling_; });
    }
    // Wakes run() so that it sees stopping_ once the slot is free.
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    bool ok = true;
    if (video_) {
        // Shots due with no frame get their lines before the file ends.
        uint64_t from, due;
        {
            std::lock_guard lock(mutex_);
            // Shots from the first unserved one up to stopDue_ had no frame.
            from = nextShot_;
            due = stopDue_;
        }
        const int64_t wallOffset = nowNs(CLOCK_REALTIME) - nowNs(CLOCK_MONOTONIC);
        for (uint64_t k = from; k < due; ++k) video_->skip(missedShot(k, wallOffset));
        ok = video_->stop();
        const auto vs = video_->stats();
        std::lock_guard lock(mutex_);
        // For video, taken is replaced by the frames the recorder actually put on disk.
        stats_.taken = vs.written;
        if (!ok) {
            stats_.failed = true;
            stats_.error = vs.error;
        }
    }
    std::lock_guard lock(mutex_);
    // Shots due at the stop that had no frame count as missed.
    const uint64_t due = stopDue_;
    // For pictures, run() has already logged these shots; here they are only counted.
    if (due > nextShot_) {
        stats_.missed += due - nextShot_;
        nextShot_ = due;
    }
    stats_.nextShotNs = 0;
    running_ = false;
    return ok && !stats_.failed;
}

// Example: 2.5 s after start with a 1 s interval, shots 0, 1 and 2 are due, giving 3, capped at
// count_.
uint64_t TimeLapse::dueNow() const {
    return std::min(count_, uint64_t((nowNs(CLOCK_MONOTONIC) - startNs_) / intervalNs_) + 1);
}

FrameStamp TimeLapse::missedShot(uint64_t k, int64_t wallOffsetNs) const {
    FrameStamp s;
    s.monotonicNs = shotTime(k);
    s.realtimeNs = s.monotonicNs + wallOffsetNs;
    s.width = width_;
    s.height = height_;
    return s;
}

TimeLapse::Stats TimeLapse::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace tarn::media
