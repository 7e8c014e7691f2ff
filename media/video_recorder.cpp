/*
 * Records live frames into a video through a fixed pool of slots. submit() claims a free slot
 * under mutex_, copies outside the lock and marks the slot Full; the writer thread run() writes
 * full slots strictly in sequence order. Frames that find no free slot, and skip() calls, become
 * drop lines in a bounded ring ordered by arrival, written as empty frames before later frames.
 * Sidecar lines wait in a pending ring until the writer's before-output callback reaches their
 * frame, and are marked dropped after a failure. stop() ends acceptance, joins the thread and
 * frees the pool.
 */
#include "video_recorder.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <numeric>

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
    // The floor of 1 keeps a zero-sized frame from dividing by zero. The result is about
    // kQueueBytes worth of frames, clamped to kMinSlots..kMaxSlots.
    const size_t bytes = std::max<size_t>(1, VideoWriter::frameBytes(width, height));
    return int(std::clamp<size_t>(kQueueBytes / bytes, kMinSlots, kMaxSlots));
}

VideoRecorder::~VideoRecorder() { stop(); }

bool VideoRecorder::start(const std::string& path, uint32_t width, uint32_t height, const Options& options,
                          std::string& error) {
    error.clear();
    // A joinable thread means an earlier recording has not been stopped.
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
        // Slots and drop lines are built in locals and moved in only after every allocation
        // succeeded.
        slots.resize(size_t(options.slots > 0 ? options.slots : defaultSlots(width, height)));
        for (auto& s : slots)
            s.data = std::make_unique_for_overwrite<uint8_t[]>(VideoWriter::frameAllocation(width, height));
        drops.resize(kDropLines);
        pending_.assign(kDropLines, PendingLine{});
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the frame queue";
        return false;
    }
    constantRate_ = options.constantRate;
    // A rate of 0 selects kDefaultRate.
    expectedRate_ = FrameRate{options.rate ? options.rate : kDefaultRate, 1};
    checkpointEvery_ = options.checkpointEvery;
    onEnded_ = options.onEnded;
    writer_ = makeVideoWriter(*format);
    // The writer calls this with the index of a frame it is about to output, so that frame's line
    // and the lines before it reach the sidecar.
    writer_->setBeforeOutput([this](uint64_t index) { releaseLinesThrough(index); });
    if (!writer_->open(path, width, height, expectedRate_, error)) return false;
    logPath_ = frameLogPathFor(path);
    // The video file is closed again when the sidecar cannot be opened.
    if (!log_.open(logPath_, error)) {
        writer_->close();
        return false;
    }
    path_ = path;
    // This writer-thread state is reset without the lock, because no writer thread runs at this
    // point.
    pendingHead_ = pendingCount_ = 0;
    lines_ = 0;
    logFailed_ = false;
    firstNs_ = lastNs_ = consecutiveNs_ = 0;
    lastSequence_ = consecutiveGaps_ = 0;
    {
        std::lock_guard lock(mutex_);
        slots_ = std::move(slots);
        drops_ = std::move(drops);
        dropHead_ = dropCount_ = 0;
        width_ = width;
        height_ = height;
        frameBytes_ = bytes;
        // nextSequence_ counts accepted frames. arrivals_ also counts drops and skips, so drops
        // can be ordered among frames.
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
        // A frameLimit_ of 0 means no limit.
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
            // When the drop ring is full, the drop is counted but gets no line or empty frame
            // here.
            if (dropCount_ < drops_.size()) {
                drops_[(dropHead_ + dropCount_++) % drops_.size()] = DropLine{arrival, *stamp};
                changed_.notify_all();
            }
            return false;
        }
        slot = &*free;
        slot->state = SlotState::Filling;
        // The sequence is fixed at claim time, so frames are written in claim order even when
        // copies finish out of order.
        slot->sequence = nextSequence_++;
        slot->arrival = arrival;
        slot->stamp = *stamp;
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

// Records a shot with no frame: it is counted as dropped and, while the ring has room, later
// becomes an empty frame with a dropped line.
void VideoRecorder::skip(const FrameStamp& stamp) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return;
    const uint64_t arrival = arrivals_++;
    ++stats_.dropped;
    if (dropCount_ < drops_.size()) {
        drops_[(dropHead_ + dropCount_++) % drops_.size()] = DropLine{arrival, stamp};
        changed_.notify_all();
    }
}

// Called with the mutex held. Moves drop lines older than arrival into the pending ring as
// unwritten lines and returns how many empty frames to write.
size_t VideoRecorder::takeDropsBefore(uint64_t arrival) {
    size_t n = 0;
    for (; dropCount_ && drops_[dropHead_].arrival < arrival; ++n) {
        queueLine(drops_[dropHead_].stamp, false);
        dropHead_ = (dropHead_ + 1) % drops_.size();
        --dropCount_;
    }
    return n;
}

bool VideoRecorder::writeDrops(size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!writer_->writeEmpty()) return false;
    releaseDroppedLines();
    return true;
}

uint64_t VideoRecorder::queueLine(const FrameStamp& stamp, bool written) {
    // The line index also serves as the frame index for frameTime().
    const uint64_t index = lines_++;
    const int64_t t = stamp.monotonicNs;
    if (index == 0) {
        firstNs_ = t;
    } else if (stamp.sequence == lastSequence_ + 1 && t > lastNs_) {
        consecutiveNs_ += t - lastNs_;
        ++consecutiveGaps_;
    }
    lastNs_ = t;
    lastSequence_ = stamp.sequence;
    // A full ring (frames dropped for long) lets its oldest line go as it
    // stands.
    if (pendingCount_ == pending_.size()) {
        const PendingLine& old = pending_[pendingHead_];
        log_.add(old.stamp, old.written);
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
        --pendingCount_;
    }
    pending_[(pendingHead_ + pendingCount_++) % pending_.size()] = PendingLine{stamp, written};
    return index;
}

void VideoRecorder::releaseLinesThrough(uint64_t index) {
    // The log holds the take's lines in order: its count is the number of
    // the first line still waiting.
    for (; pendingCount_ && log_.lines() <= index; --pendingCount_) {
        const PendingLine& line = pending_[pendingHead_];
        log_.add(line.stamp, line.written);
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
    }
    // A flush failure is remembered; the write path checks logFailed_ after each frame.
    if (!log_.flush()) logFailed_ = true;
}

void VideoRecorder::releaseDroppedLines() {
    // Dropped lines at the head wait on no output, so they go at once; the first written line
    // stops the loop.
    for (; pendingCount_ && !pending_[pendingHead_].written; --pendingCount_) {
        log_.add(pending_[pendingHead_].stamp, false);
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
    }
}

void VideoRecorder::settleLinesAfterFailure() {
    // Only the frame being written when the failure came can have its line
    // on the disk already.
    if (log_.lines() - log_.dropped() > writer_->framesOnDisk()) log_.amendLastToDropped();
    for (size_t i = 0; i < pendingCount_; ++i) pending_[(pendingHead_ + i) % pending_.size()].written = false;
}

int64_t VideoRecorder::frameTime(const FrameStamp& stamp, uint64_t index) const {
    if (constantRate_)
        return int64_t(static_cast<unsigned __int128>(index) * expectedRate_.scale * 1000000000u / expectedRate_.rate);
    return stamp.monotonicNs - firstNs_;
}

FrameRate VideoRecorder::meanRate() const {
    if (constantRate_) return expectedRate_;
    int64_t ns = consecutiveNs_;
    uint64_t gaps = consecutiveGaps_;
    // With no consecutive pair, the whole span between the first and last lines is used instead.
    if (!gaps && lines_ >= 2 && lastNs_ > firstNs_) {
        ns = lastNs_ - firstNs_;
        gaps = lines_ - 1;
    }
    if (!gaps) return expectedRate_;
    // The mean time of a frame in microseconds: exact enough that the last
    // frame of an hour's take is still within a frame of its time.
    const uint64_t us = std::clamp<uint64_t>((uint64_t(ns) / gaps + 500) / 1000, 1, UINT32_MAX);
    // Example: a mean gap of 40,000,000 ns gives us = 40000, the gcd with 10^6 is 40000, and the
    // rate is 25/1.
    const uint64_t common = std::gcd(uint64_t{1000000}, us);
    return FrameRate{uint32_t(1000000 / common), uint32_t(us / common)};
}

bool VideoRecorder::checkpoint() {
    // The mean rate so far is set before the checkpoint writes it out.
    writer_->setRate(meanRate());
    releaseDroppedLines();
    return writer_->checkpoint() && log_.flush() && !logFailed_;
}

bool VideoRecorder::finishFiles(bool afterFailure) {
    bool ok = !afterFailure;
    // After a failure the rate is left unchanged, but the writer is still closed.
    if (ok) writer_->setRate(meanRate());
    // A compressing writer gives out its last frames here, with their lines.
    ok = writer_->close() && ok;
    if (!ok) settleLinesAfterFailure();
    // Lines still waiting are of frames the file never got.
    for (; pendingCount_; --pendingCount_) {
        log_.add(pending_[pendingHead_].stamp, false);
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
    }
    const bool logOk = log_.close() && !logFailed_;
    return ok && logOk;
}

uint64_t VideoRecorder::oldestInFlight() const {
    // When no slot is in use, this is arrivals_, so every drop qualifies.
    uint64_t oldest = arrivals_;
    for (const auto& s : slots_)
        if (s.state != SlotState::Free) oldest = std::min(oldest, s.arrival);
    return oldest;
}

void VideoRecorder::run() {
    // The live picture comes first: the disk work yields to the capture and
    // display threads, and the queue absorbs the delay (or drops, counted).
    ::setpriority(PRIO_PROCESS, 0, kWriterNice);
    auto lastCheckpoint = Clock::now();
    bool dirty = false;
    std::unique_lock lock(mutex_);
    // Stops new frames. The writer's error is preferred, then the sidecar's.
    const auto fail = [&] {
        failed_ = true;
        accepting_ = false;
        stats_.failed = true;
        stats_.error = writer_->error().empty() ? log_.error() : writer_->error();
    };
    for (;;) {
        auto next = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
            return s.state == SlotState::Full && s.sequence == nextToWrite_;
        });
        if (next != slots_.end()) {
            // Drops that arrived before this frame go into the file ahead of it.
            const size_t drops = takeDropsBefore(next->arrival);
            // After a failure, the remaining slots are only drained, so copies in progress finish
            // and their slots come free.
            const bool discard = failed_;
            lock.unlock();
            bool ok = !discard && writeDrops(drops);
            if (ok) {
                const uint64_t index = queueLine(next->stamp, true);
                ok = writer_->writeFrame(next->data.get(), frameTime(next->stamp, index)) && !logFailed_;
                dirty = true;
                if (ok && Clock::now() - lastCheckpoint >= checkpointEvery_) {
                    ok = checkpoint();
                    lastCheckpoint = Clock::now();
                    dirty = false;
                }
            } else {
                // Taken, never written: the frame after a failure.
                queueLine(next->stamp, false);
            }
            // Lines are settled only once, at the first failure.
            if (!ok && !discard) settleLinesAfterFailure();
            lock.lock();
            next->state = SlotState::Free;
            ++nextToWrite_;
            if (ok) {
                stats_.written = writer_->framesOnDisk();
                stats_.bytes = writer_->bytesWritten();
            } else if (!discard) {
                fail();
            }
            // Once every accepted frame is drained after a failure, the files end at once, without
            // waiting for stop().
            if (failed_ && nextToWrite_ == nextSequence_) endAfterFailure(lock);
            lock.unlock();
            changed_.notify_all();
            lock.lock();
            continue;
        }
        // Slots still Filling keep nextToWrite_ behind nextSequence_, so stopping waits for their
        // copies.
        if ((failed_ || stopping_) && nextToWrite_ == nextSequence_) break;
        const bool woken = changed_.wait_for(lock, checkpointEvery_) == std::cv_status::no_timeout;
        // On a timeout with pending work, the writer writes the drops and takes a checkpoint while
        // it idles.
        if (!woken && !failed_ && (dirty || dropCount_)) {
            // Frames dropped while the writer idles are older than any frame
            // still being copied in.
            const size_t drops = takeDropsBefore(oldestInFlight());
            lock.unlock();
            const bool ok = writeDrops(drops) && checkpoint();
            lastCheckpoint = Clock::now();
            dirty = false;
            lock.lock();
            if (!ok) {
                settleLinesAfterFailure();
                fail();
                if (nextToWrite_ == nextSequence_) endAfterFailure(lock);
            }
        }
    }
    // After a failure, endAfterFailure() has already ended the files.
    if (failed_) return;
    const size_t drops = takeDropsBefore(arrivals_);
    lock.unlock();
    // A failure to write the last empty frames makes finishFiles() close as after a failure.
    const bool ok = finishFiles(!writeDrops(drops));
    lock.lock();
    stats_.written = writer_->framesOnDisk();
    stats_.bytes = writer_->bytesWritten();
    // Every arrival not on disk counts as dropped.
    stats_.dropped = arrivals_ - stats_.written;
    if (!ok) {
        stats_.failed = true;
        stats_.error = writer_->error().empty() ? log_.error() : writer_->error();
    }
}

// Entered and left with the lock held. It is released around the file work and around onEnded_.
void VideoRecorder::endAfterFailure(std::unique_lock<std::mutex>& lock) {
    // Every frame that came is accounted for: the file and the sidecar end
    // now.
    takeDropsBefore(arrivals_);
    lock.unlock();
    finishFiles(true);
    lock.lock();
    stats_.written = writer_->framesOnDisk();
    stats_.bytes = writer_->bytesWritten();
    stats_.dropped = arrivals_ - stats_.written;
    lock.unlock();
    if (onEnded_) onEnded_();
    lock.lock();
}

bool VideoRecorder::stop() {
    {
        std::lock_guard lock(mutex_);
        // Returns false when never started or already stopped.
        if (!thread_.joinable()) return false;
        accepting_ = false;
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // The writer is released only after the thread that uses it has ended.
    writer_.reset();
    std::lock_guard lock(mutex_);
    // Cleared so that a later start() begins afresh.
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
    // True only when the frame limit was reached without a failure.
    return changed_.wait_for(lock, timeout, [&] { return failed_ || (frameLimit_ && nextSequence_ >= frameLimit_); }) &&
           !failed_;
}

VideoRecorder::Stats VideoRecorder::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = stats_;
    // taken is the number of frames accepted into slots, not those written.
    s.taken = nextSequence_;
    return s;
}

}  // namespace tarn::media
