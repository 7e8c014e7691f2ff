/*
 * Feeds captured frames to an AviWriter on a dedicated writer thread through a fixed set of slots
 * reserved at start(). submit() claims a Free slot and a sequence number under mutex_, copies the
 * frame outside the lock and marks the slot Full. run() writes Full slots strictly in sequence
 * order, frees them, and checkpoints the file on a timer. stop() refuses new frames, lets run()
 * drain every sequence already handed out, joins the thread and releases the slots. All queue
 * state and statistics are shared under mutex_, and changed_ wakes both the writer and waitDone().
 */
#include "avi_recorder.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tarn::media {

using Clock = std::chrono::steady_clock;

namespace {
constexpr int kWriterNice = 5;  // this thread only (Linux: per-thread nice value)
}

AviRecorder::AviRecorder() = default;

AviRecorder::~AviRecorder() { stop(); }

bool AviRecorder::start(const std::string& path, uint32_t width, uint32_t height, const Options& options,
                        std::string& error) {
    error.clear();
    // A joinable thread means a recording is running; the writer and the slots are left untouched.
    if (thread_.joinable()) {
        error = "already recording";
        return false;
    }
    const size_t bytes = AviWriter::frameBytes(width, height);
    std::vector<Slot> slots;
    try {
        // At least one slot, so a zero or negative option still gives a working queue. Every
        // buffer is sized here, so submit() never allocates.
        slots.resize(size_t(std::max(options.slots, 1)));
        for (auto& s : slots) s.data.resize(bytes);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the frame queue";
        return false;
    }
    // With rate 0 the header starts at kDefaultRate, and run() later replaces it with the rate
    // measured from arrival times.
    measureRate_ = options.rate == 0;
    checkpointEvery_ = options.checkpointEvery;
    // The file is opened before any shared state is published, so on failure nothing changes and
    // no thread starts.
    if (!writer_.open(path, width, height, measureRate_ ? kDefaultRate : options.rate, error)) return false;
    {
        std::lock_guard lock(mutex_);
        slots_ = std::move(slots);
        width_ = width;
        height_ = height;
        // Both counters restart at 0, so the first accepted frame gets sequence 0, which is the
        // first one the writer looks for.
        nextSequence_ = nextToWrite_ = 0;
        frameLimit_ = options.frameLimit;
        stats_ = Stats{};
        stopping_ = false;
        accepting_ = true;
    }
    thread_ = std::thread(&AviRecorder::run, this);
    return true;
}

bool AviRecorder::submit(const uint8_t* frame, uint32_t width, uint32_t height) {
    if (!frame) return false;
    Slot* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Refused frames get no sequence number, so they never leave a gap the writer would wait
        // on.
        if (!accepting_ || (frameLimit_ && nextSequence_ >= frameLimit_)) return false;
        if (width != width_ || height != height_) {
            ++stats_.skipped;
            return false;
        }
        auto free =
            std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == SlotState::Free; });
        if (free == slots_.end()) {
            ++stats_.dropped;
            return false;
        }
        slot = &*free;
        slot->state = SlotState::Filling;
        // Sequences follow the order in which callers take the lock, even when copies from several
        // threads finish out of order.
        slot->sequence = nextSequence_++;
        lastFrame_ = Clock::now();
        // These two times bracket the accepted frames for measuredRate(): firstFrame_ at sequence
        // 0, lastFrame_ at the most recent one.
        if (slot->sequence == 0) firstFrame_ = lastFrame_;
    }
    // The copy runs outside the lock; the writer waits for this slot in turn.
    std::memcpy(slot->data.data(), frame, slot->data.size());
    // Notified under the lock: once it is released, stop() may finish and
    // the recorder may go away.
    std::lock_guard lock(mutex_);
    slot->state = SlotState::Full;
    changed_.notify_all();
    return true;
}

void AviRecorder::run() {
    // The live picture comes first: the disk work yields to the capture and
    // display threads, and the queue absorbs the delay (or drops, counted).
    ::setpriority(PRIO_PROCESS, 0, kWriterNice);
    auto lastCheckpoint = Clock::now();
    bool dirty = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Only the slot holding the next expected sequence qualifies. If that slot is still
        // Filling, later Full slots wait, which keeps the file in submit order.
        auto next = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
            return s.state == SlotState::Full && s.sequence == nextToWrite_;
        });
        if (next != slots_.end()) {
            // The slot stays Full while the lock is released, so submit() cannot reuse it during
            // the write.
            lock.unlock();
            const bool ok = writer_.writeFrame(next->data.data());
            dirty = true;
            bool checkpointOk = true;
            // A checkpoint happens at most once per interval while frames flow. The rate is
            // refreshed first, so a file cut short has a usable rate.
            if (Clock::now() - lastCheckpoint >= checkpointEvery_) {
                if (measureRate_) updateRate(lock);
                checkpointOk = writer_.checkpoint();
                lastCheckpoint = Clock::now();
                dirty = false;
            }
            lock.lock();
            next->state = SlotState::Free;
            ++nextToWrite_;
            // A failed write still frees the slot and advances nextToWrite_, so the queue keeps
            // draining; the failure and its message are kept in stats_.
            if (ok) ++stats_.written;
            if (!ok || !checkpointOk) {
                stats_.failed = true;
                stats_.error = writer_.error();
            }
            lock.unlock();
            // Wakes waitDone() callers and any wait in this loop after a slot is freed.
            changed_.notify_all();
            lock.lock();
            continue;
        }
        // The loop exits only when stopping and every sequence handed out has been written,
        // including one still being copied.
        if (stopping_ && nextToWrite_ == nextSequence_) break;
        // The timeout of checkpointEvery_ lets an idle recording still get its last frames
        // checkpointed once.
        const bool woken = changed_.wait_for(lock, checkpointEvery_) == std::cv_status::no_timeout;
        if (!woken && dirty) {
            lock.unlock();
            const bool ok = writer_.checkpoint();
            lastCheckpoint = Clock::now();
            dirty = false;
            lock.lock();
            if (!ok) {
                stats_.failed = true;
                stats_.error = writer_.error();
            }
        }
    }
    // measuredRate() reads the shared timestamps, so it runs before the lock is dropped; the
    // writer calls then run unlocked.
    const uint32_t rate = measureRate_ ? measuredRate() : 0;
    lock.unlock();
    if (rate) writer_.setRate(rate);
    const bool ok = writer_.close();
    lock.lock();
    if (!ok) {
        stats_.failed = true;
        stats_.error = writer_.error();
    }
}

void AviRecorder::updateRate(std::unique_lock<std::mutex>& lock) {
    // A file cut short by a crash plays at the rate measured so far.
    lock.lock();
    const uint32_t rate = nextSequence_ >= 2 ? measuredRate() : 0;
    lock.unlock();
    if (rate) writer_.setRate(rate);
}

uint32_t AviRecorder::measuredRate() const {
    if (nextSequence_ < 2) return kDefaultRate;
    // N frames span N−1 intervals. For example, 31 frames over 3.0 s give 30 / 3.0 = 10, and 26
    // frames over 2.0 s give 12.5, truncated to 12.
    const double seconds = std::chrono::duration<double>(lastFrame_ - firstFrame_).count();
    if (seconds <= 0) return kDefaultRate;
    // Truncated like a rate read from the library, never 0.
    return std::max<uint32_t>(1, uint32_t(double(nextSequence_ - 1) / seconds));
}

bool AviRecorder::stop() {
    {
        std::lock_guard lock(mutex_);
        // If the recorder was never started or is already stopped, there is nothing to do and the
        // result is false.
        if (!thread_.joinable()) return false;
        // From here on submit() returns false, while frames that already have a sequence are still
        // written.
        accepting_ = false;
        stopping_ = true;
    }
    changed_.notify_all();
    // join returns once run() has drained the queue and closed the file.
    thread_.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    // shrink_to_fit releases the frame buffers between recordings.
    slots_.clear();
    slots_.shrink_to_fit();
    return !stats_.failed;
}

bool AviRecorder::recording() const {
    std::lock_guard lock(mutex_);
    return accepting_;
}

bool AviRecorder::done() const {
    std::lock_guard lock(mutex_);
    // Without a frame limit this stays false.
    return frameLimit_ && nextSequence_ >= frameLimit_;
}

bool AviRecorder::waitDone(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is rechecked on each notify from submit() and run(), and on spurious wakeups.
    return changed_.wait_for(lock, timeout, [&] { return frameLimit_ && nextSequence_ >= frameLimit_; });
}

AviRecorder::Stats AviRecorder::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = stats_;
    s.taken = nextSequence_;
    return s;
}

}  // namespace tarn::media
