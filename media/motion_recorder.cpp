/*
 * Turns motion reports into video files, keeping a ring of recent frames. submit(), on the capture
 * thread, copies each frame into the ring or, while an event is being written, passes it to
 * recorder_. motion() stamps the time of the last motion. poll(), on the controlling thread,
 * starts a VideoRecorder once motion is seen, drains the ring into it in order and sets writing_.
 * When submit() sees postSeconds go by without motion it sets ended_, and poll() hands the
 * recorder to closer_ to be stopped. mutex_ guards all shared state and is released while files
 * open or close.
 */
#include "motion_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "video_format.h"
#include "video_writer.h"

namespace tarn::media {

MotionRecorder::~MotionRecorder() { stop(); }

size_t MotionRecorder::preFrames(const Options& options) {
    // Example: preSeconds 2, rate 10 and detectionLag 10 give ceil(20) + 10 = 30 frames.
    // preSeconds 0 still keeps one frame plus the lag.
    return std::max<size_t>(1, size_t(std::ceil(std::max(0.0, options.preSeconds) * std::max(1u, options.rate)))) +
           options.detectionLag;
}

uint64_t MotionRecorder::memoryNeeded(uint32_t width, uint32_t height, const Options& options) {
    // The ring is counted twice, because poll() submits every kept frame into the recorder's
    // queue, which holds ring size plus defaultSlots.
    const uint64_t frames = 2 * uint64_t(preFrames(options)) + uint64_t(VideoRecorder::defaultSlots(width, height));
    return frames * VideoWriter::frameBytes(width, height);
}

uint64_t MotionRecorder::memoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    // Gives 0 when sysconf cannot tell, and start() then refuses any memory above zero.
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) / 4 : 0;
}

std::string MotionRecorder::eventPath(uint64_t k) const {
    // Numbered files start at 1 for event 0.
    return options_.appendToOne ? path_ : numberedPath(path_, k + 1);
}

bool MotionRecorder::start(const std::string& path, uint32_t width, uint32_t height, const Options& options,
                           std::string& error) {
    error.clear();
    if (!videoFormatOf(path)) {
        error = path + ": the name must end in .avi, .mkv or .mp4";
        return false;
    }
    // Written as a negated range so that a NaN time fails too.
    if (!(options.preSeconds >= 0 && options.preSeconds <= 3600 && options.postSeconds >= 0 &&
          options.postSeconds <= 3600) ||
        width == 0 || height == 0) {
        error = "the times before and after motion must be 0 to 3600 seconds";
        return false;
    }
    const uint64_t needed = memoryNeeded(width, height, options), limit = memoryLimit();
    if (needed > limit) {
        error = "keeping " + std::to_string(options.preSeconds) + " s of frames needs " + std::to_string(needed >> 20) +
                " MiB, more than a quarter of the memory (" + std::to_string(limit >> 20) + " MiB)";
        return false;
    }
    // Allocated before the lock is taken, so a slow allocation does not hold up submit(), and a
    // failure changes no state.
    std::vector<Kept> ring(preFrames(options));
    const size_t bytes = VideoWriter::frameBytes(width, height);
    try {
        for (auto& k : ring) k.data = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the frames kept before motion";
        return false;
    }
    std::lock_guard lock(mutex_);
    // The ring just allocated is freed on this return.
    if (running_) {
        error = "already recording";
        return false;
    }
    path_ = path;
    width_ = width;
    height_ = height;
    frameBytes_ = bytes;
    options_ = options;
    ring_ = std::move(ring);
    ringHead_ = ringCount_ = 0;
    moving_ = writing_ = ended_ = false;
    stats_ = Stats{};
    running_ = true;
    return true;
}

void MotionRecorder::submit(const uint8_t* frame, uint32_t width, uint32_t height, const FrameStamp& stamp) {
    if (!frame) return;
    std::lock_guard lock(mutex_);
    if (!running_ || width != width_ || height != height_) return;
    if (writing_) {
        // Example: postSeconds 2 and last motion at 10.0 s: a frame at 11.9 s is written, while
        // one at 12.1 s ends the event and goes into the ring.
        if (stamp.monotonicNs - lastMotionNs_ <= int64_t(options_.postSeconds * 1e9)) {
            recorder_->submit(frame, width, height, &stamp);
            return;
        }
        // Still for `post` seconds: the event is over, this frame is kept.
        writing_ = moving_ = false;
        ended_ = true;
    }
    const size_t n = ring_.size();
    // This is the slot after the newest frame. When the ring is full it is the oldest frame, so
    // the head moves on and that frame is overwritten.
    Kept& slot = ring_[(ringHead_ + ringCount_) % n];
    if (ringCount_ == n)
        ringHead_ = (ringHead_ + 1) % n;
    else
        ++ringCount_;
    // Under the lock, one frame: poll() hands the kept frames over under it.
    std::memcpy(slot.data.get(), frame, frameBytes_);
    slot.stamp = stamp;
}

void MotionRecorder::motion(bool moving, int64_t nowNs) {
    // Only reports of motion count; submit() ends an event by the time elapsed since
    // lastMotionNs_.
    if (!moving) return;
    std::lock_guard lock(mutex_);
    lastMotionNs_ = nowNs;
    moving_ = true;
}

void MotionRecorder::finish(std::unique_ptr<VideoRecorder> recorder) {
    if (!recorder) return;
    const bool ok = recorder->stop();
    const auto st = recorder->stats();
    std::lock_guard lock(mutex_);
    stats_.written += st.written;
    stats_.dropped += st.dropped;
    if (!ok) {
        stats_.failed = true;
        stats_.error = st.error;
        running_ = writing_ = moving_ = false;
    }
}

void MotionRecorder::poll() {
    std::unique_lock lock(mutex_);
    if (!running_) return;
    // A recorder that stopped recording by itself is closed like an ended event.
    const bool failed = recorder_ && !recorder_->recording();
    // With appendToOne an ended event keeps its recorder open, so the next event goes into the
    // same file.
    if ((ended_ && !options_.appendToOne) || failed) {
        ended_ = false;
        writing_ = false;
        auto done = std::move(recorder_);
        lock.unlock();
        // The file is finished beside: a queue still being encoded must not
        // hold up the next event and its frames from before the motion.
        if (closer_.joinable()) closer_.join();
        closer_ = std::thread([this, r = std::move(done)]() mutable { finish(std::move(r)); });
        lock.lock();
        // stop() may have run while the lock was free.
        if (!running_) return;
    }
    ended_ = false;
    if (!moving_ || writing_) return;
    if (!recorder_) {
        // The path is read under the lock, but the recorder is started without it, since opening a
        // file may take long.
        const std::string path = eventPath(stats_.events);
        lock.unlock();
        auto recorder = std::make_unique<VideoRecorder>();
        VideoRecorder::Options o;
        o.rate = options_.rate;
        // The queue has room for the whole ring on top of its usual slots, since poll() submits
        // all kept frames at once.
        o.slots = int(ring_.size()) + VideoRecorder::defaultSlots(width_, height_);
        std::string error;
        const bool started = recorder->start(path, width_, height_, o, error);
        lock.lock();
        if (!started) {
            stats_.failed = true;
            stats_.error = error;
            running_ = moving_ = false;
            return;
        }
        recorder_ = std::move(recorder);
    }
    // The kept frames first, in order, then the live ones.
    for (; ringCount_; --ringCount_, ringHead_ = (ringHead_ + 1) % ring_.size()) {
        const Kept& k = ring_[ringHead_];
        recorder_->submit(k.data.get(), width_, height_, &k.stamp);
    }
    ringHead_ = 0;
    writing_ = true;
    ++stats_.events;
}

bool MotionRecorder::stop() {
    std::unique_lock lock(mutex_);
    running_ = writing_ = moving_ = ended_ = false;
    auto done = std::move(recorder_);
    lock.unlock();
    // The closer is joined before the last recorder is finished, so stats_ counts every file when
    // stop() returns.
    if (closer_.joinable()) closer_.join();
    finish(std::move(done));
    lock.lock();
    ring_.clear();
    return !stats_.failed;
}

MotionRecorder::Stats MotionRecorder::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = stats_;
    s.recording = writing_;
    // Adds the frames of the open file, which finish() has not counted yet.
    if (recorder_) {
        const auto st = recorder_->stats();
        s.written += st.written;
        s.dropped += st.dropped;
    }
    return s;
}

}  // namespace tarn::media
