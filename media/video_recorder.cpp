#include "video_recorder.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "video_format.h"

namespace tarn::media {

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWriterNice = 5;  // this thread only (Linux: per-thread nice value)

int64_t nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

VideoRecorder::VideoRecorder() = default;

int VideoRecorder::defaultSlots(uint32_t width, uint32_t height) {
    const size_t bytes = std::max<size_t>(1, VideoWriter::frameBytes(width, height));
    return int(std::clamp<size_t>(kQueueBytes / bytes, kMinSlots, kMaxSlots));
}

VideoRecorder::~VideoRecorder() { stop(); }

bool VideoRecorder::start(const std::string& path, uint32_t width, uint32_t height, const Options& options,
                          std::string& error) {
    error.clear();
    if (thread_.joinable()) {
        error = "already recording";
        return false;
    }
    const auto format = videoFormatOf(path);
    if (!format) {
        error = path + ": the name must end in .avi, .mkv or .mp4";
        return false;
    }
    const size_t bytes = VideoWriter::frameBytes(width, height);
    std::vector<Slot> slots;
    std::vector<DropLine> drops;
    try {
        slots.resize(size_t(options.slots > 0 ? options.slots : defaultSlots(width, height)));
        for (auto& s : slots)
            s.data = std::make_unique_for_overwrite<uint8_t[]>(VideoWriter::frameAllocation(width, height));
        drops.resize(kDropLines);
        pending_.assign(kDropLines, PendingLine{});
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the frame queue";
        return false;
    }
    measureRate_ = options.rate == 0;
    checkpointEvery_ = options.checkpointEvery;
    onEnded_ = options.onEnded;
    writer_ = makeVideoWriter(*format);
    if (!writer_->open(path, width, height, measureRate_ ? kDefaultRate : options.rate, error)) return false;
    logPath_ = frameLogPathFor(path);
    if (!log_.open(logPath_, error)) {
        writer_->close();
        return false;
    }
    path_ = path;
    pendingHead_ = pendingCount_ = 0;
    {
        std::lock_guard lock(mutex_);
        slots_ = std::move(slots);
        drops_ = std::move(drops);
        dropHead_ = dropCount_ = 0;
        width_ = width;
        height_ = height;
        frameBytes_ = bytes;
        nextSequence_ = nextToWrite_ = arrivals_ = 0;
        frameLimit_ = options.frameLimit;
        stats_ = Stats{};
        stopping_ = failed_ = false;
        accepting_ = true;
    }
    thread_ = std::thread(&VideoRecorder::run, this);
    return true;
}

bool VideoRecorder::submit(const uint8_t* frame, uint32_t width, uint32_t height, const FrameStamp* stamp) {
    if (!frame) return false;
    FrameStamp own;
    if (!stamp) {
        own.monotonicNs = nowNs(CLOCK_MONOTONIC);
        own.realtimeNs = nowNs(CLOCK_REALTIME);
        own.width = width;
        own.height = height;
    }
    Slot* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || (frameLimit_ && nextSequence_ >= frameLimit_)) return false;
        if (width != width_ || height != height_) {
            ++stats_.skipped;
            return false;
        }
        const uint64_t arrival = arrivals_++;
        if (!stamp) {
            own.sequence = arrival;
            stamp = &own;
        }
        auto free =
            std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == SlotState::Free; });
        if (free == slots_.end()) {
            ++stats_.dropped;
            if (dropCount_ < drops_.size()) {
                drops_[(dropHead_ + dropCount_++) % drops_.size()] = DropLine{arrival, stats_.dropped, *stamp};
                changed_.notify_all();
            }
            return false;
        }
        slot = &*free;
        slot->state = SlotState::Filling;
        slot->sequence = nextSequence_++;
        slot->arrival = arrival;
        slot->droppedSoFar = stats_.dropped;
        slot->stamp = *stamp;
        lastFrame_ = Clock::now();
        if (slot->sequence == 0) firstFrame_ = lastFrame_;
    }
    // The copy runs outside the lock; the writer waits for this slot in turn.
    std::memcpy(slot->data.get(), frame, frameBytes_);
    // Notified under the lock: once it is released, stop() may finish and
    // the recorder may go away.
    std::lock_guard lock(mutex_);
    slot->state = SlotState::Full;
    changed_.notify_all();
    return true;
}

void VideoRecorder::skip(const FrameStamp& stamp) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return;
    const uint64_t arrival = arrivals_++;
    ++stats_.dropped;
    if (dropCount_ < drops_.size()) {
        drops_[(dropHead_ + dropCount_++) % drops_.size()] = DropLine{arrival, stats_.dropped, stamp};
        changed_.notify_all();
    }
}

void VideoRecorder::logDropsBefore(uint64_t arrival) {
    while (dropCount_ && drops_[dropHead_].arrival < arrival) {
        const DropLine d = drops_[dropHead_];
        dropHead_ = (dropHead_ + 1) % drops_.size();
        --dropCount_;
        queueLine(d.stamp, d.droppedSoFar, -1);
    }
}

void VideoRecorder::queueLine(const FrameStamp& stamp, uint64_t droppedSoFar, int64_t frame) {
    // A full ring (a long cluster) lets its oldest line go as it stands.
    if (pendingCount_ == pending_.size()) {
        const PendingLine& old = pending_[pendingHead_];
        log_.add(old.stamp, old.frame >= 0, old.droppedSoFar);
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
        --pendingCount_;
    }
    pending_[(pendingHead_ + pendingCount_++) % pending_.size()] = PendingLine{stamp, droppedSoFar, frame};
}

uint64_t VideoRecorder::releaseLines(bool end) {
    const uint64_t onDisk = writer_->framesOnDisk();
    uint64_t lost = 0;
    while (pendingCount_) {
        const PendingLine& line = pending_[pendingHead_];
        const bool inFile = line.frame >= 0 && uint64_t(line.frame) < onDisk;
        if (!end && line.frame >= 0 && !inFile) break;
        if (line.frame >= 0 && !inFile) ++lost;
        log_.add(line.stamp, inFile, line.droppedSoFar);
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
        --pendingCount_;
    }
    return lost;
}

void VideoRecorder::run() {
    // The live picture comes first: the disk work yields to the capture and
    // display threads, and the queue absorbs the delay (or drops, counted).
    ::setpriority(PRIO_PROCESS, 0, kWriterNice);
    auto lastCheckpoint = Clock::now();
    bool dirty = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        auto next = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
            return s.state == SlotState::Full && s.sequence == nextToWrite_;
        });
        if (next != slots_.end()) {
            logDropsBefore(next->arrival);
            const bool discard = failed_;
            lock.unlock();
            const int64_t index = int64_t(writer_->framesWritten());
            const bool written = !discard && writer_->writeFrame(next->data.get(), next->stamp.monotonicNs);
            bool ok = written;
            if (written) {
                queueLine(next->stamp, next->droppedSoFar, index);
                releaseLines(false);
                dirty = true;
                if (Clock::now() - lastCheckpoint >= checkpointEvery_) {
                    if (measureRate_) updateRate(lock);
                    ok = writer_->checkpoint() && log_.flush();
                    lastCheckpoint = Clock::now();
                    dirty = false;
                }
            }
            lock.lock();
            next->state = SlotState::Free;
            ++nextToWrite_;
            // Taken, never written: the failed frame and those after it.
            if (!written) queueLine(next->stamp, ++stats_.dropped, -1);
            if (ok) {
                stats_.written = writer_->framesWritten();
                stats_.bytes = writer_->bytesWritten();
            } else if (!discard) {
                failed_ = true;
                accepting_ = false;
                stats_.failed = true;
                stats_.error = writer_->error().empty() ? log_.error() : writer_->error();
            }
            if (failed_ && nextToWrite_ == nextSequence_) endAfterFailure(lock);
            lock.unlock();
            changed_.notify_all();
            lock.lock();
            continue;
        }
        if (failed_ && nextToWrite_ == nextSequence_) break;
        if (stopping_ && nextToWrite_ == nextSequence_) break;
        const bool woken = changed_.wait_for(lock, checkpointEvery_) == std::cv_status::no_timeout;
        if (!woken && dirty && !failed_) {
            logDropsBefore(arrivals_);
            lock.unlock();
            const bool ok = writer_->checkpoint() && log_.flush();
            lastCheckpoint = Clock::now();
            dirty = false;
            lock.lock();
            if (!ok) {
                failed_ = true;
                accepting_ = false;
                stats_.failed = true;
                stats_.error = writer_->error().empty() ? log_.error() : writer_->error();
                if (nextToWrite_ == nextSequence_) endAfterFailure(lock);
            }
        }
    }
    if (failed_) return;
    logDropsBefore(arrivals_);
    const uint32_t rate = measureRate_ ? measuredRate() : 0;
    lock.unlock();
    if (rate) writer_->setRate(rate);
    const bool videoOk = writer_->close();
    const uint64_t lost = releaseLines(true);
    const bool logOk = log_.close();
    lock.lock();
    const bool ok = videoOk && logOk;
    stats_.dropped += lost;
    stats_.written = writer_->framesOnDisk();
    stats_.bytes = writer_->bytesWritten();
    if (!ok) {
        stats_.failed = true;
        stats_.error = writer_->error().empty() ? log_.error() : writer_->error();
    }
}

void VideoRecorder::endAfterFailure(std::unique_lock<std::mutex>& lock) {
    // Every frame taken is accounted for: the file and the sidecar end now.
    logDropsBefore(arrivals_);
    lock.unlock();
    writer_->close();
    const uint64_t lost = releaseLines(true);
    log_.close();
    lock.lock();
    stats_.written = writer_->framesOnDisk();
    stats_.bytes = writer_->bytesWritten();
    stats_.dropped += lost;
    lock.unlock();
    if (onEnded_) onEnded_();
    lock.lock();
}

void VideoRecorder::updateRate(std::unique_lock<std::mutex>& lock) {
    // A file cut short by a crash plays at the rate measured so far.
    lock.lock();
    const uint32_t rate = nextSequence_ >= 2 ? measuredRate() : 0;
    lock.unlock();
    if (rate) writer_->setRate(rate);
}

uint32_t VideoRecorder::measuredRate() const {
    if (nextSequence_ < 2) return kDefaultRate;
    const double seconds = std::chrono::duration<double>(lastFrame_ - firstFrame_).count();
    if (seconds <= 0) return kDefaultRate;
    // Truncated like a rate read from the library, never 0.
    return std::max<uint32_t>(1, uint32_t(double(nextSequence_ - 1) / seconds));
}

bool VideoRecorder::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return false;
        accepting_ = false;
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    writer_.reset();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    slots_.clear();
    slots_.shrink_to_fit();
    drops_.clear();
    drops_.shrink_to_fit();
    return !stats_.failed;
}

bool VideoRecorder::recording() const {
    std::lock_guard lock(mutex_);
    return accepting_;
}

bool VideoRecorder::done() const {
    std::lock_guard lock(mutex_);
    return frameLimit_ && nextSequence_ >= frameLimit_;
}

bool VideoRecorder::waitDone(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return failed_ || (frameLimit_ && nextSequence_ >= frameLimit_); }) &&
           !failed_;
}

VideoRecorder::Stats VideoRecorder::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = stats_;
    s.taken = nextSequence_;
    return s;
}

}  // namespace tarn::media
