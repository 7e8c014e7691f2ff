#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_log.h"
#include "frame_stamp.h"
#include "video_writer.h"

namespace tarn::media {

// Records frames into a video file (the format from the file name's
// extension) and its sidecar NAME.frames.csv from a writer thread.
// Producers (the library's capture thread) copy each frame into one of a
// few slots reserved at start and return at once; when every slot is taken
// the frame is dropped, counted and logged: the capture thread never waits
// for the disk.
//
// A write failure (full disk, removed drive, lost access) ends the
// recording at once: no more frames are taken, the file is cut back to its
// last whole frame and the sidecar to its last line, and onEnded runs.
//
// Threads: start(), stop() and stats() from one controlling thread;
// submit() from any thread at any time, also before start and after stop;
// onEnded on the writer thread.
class VideoRecorder {
public:
    struct Stats {
        uint64_t taken = 0;    // frames accepted by submit()
        uint64_t written = 0;  // frames in the file (at the end: on the disk)
        uint64_t dropped = 0;  // frames lost because every slot was taken, or to a failure
        uint64_t skipped = 0;  // frames of another size than the stream's
        uint64_t bytes = 0;    // size of the video file so far
        bool failed = false;   // a write failed and the recording ended
        std::string error;
    };

    struct Options {
        // 0: measure the rate from the frames' arrival and write it at the
        // end; the header starts with kDefaultRate meanwhile.
        uint32_t rate = 0;
        // 0: no limit; else the recording takes this many frames and then
        // refuses more (done() turns true).
        uint64_t frameLimit = 0;
        // How often the file on disk is made valid up to the last frame.
        std::chrono::milliseconds checkpointEvery{250};
        // Frames the queue holds; 0: as many as kQueueBytes allow, at
        // least kMinSlots and at most kMaxSlots.
        int slots = 0;
        // Called once on the writer thread when a failure has ended the
        // recording, after the file and the sidecar are closed.
        std::function<void()> onEnded;
    };
    static constexpr uint32_t kDefaultRate = 10;
    // About a second of frames at the bus rate for every size: the
    // compressing writers fall behind for a while when another program
    // takes a core, and catch up afterwards.
    static constexpr size_t kQueueBytes = size_t{96} << 20;
    static constexpr int kMinSlots = 4, kMaxSlots = 48;
    static int defaultSlots(uint32_t width, uint32_t height);
    // Dropped frames whose lines wait for the writer thread; beyond this
    // many at once a dropped frame is counted but has no line.
    static constexpr size_t kDropLines = 4096;

    VideoRecorder();
    ~VideoRecorder();  // stops
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Creates the file and its sidecar and starts the writer thread. False
    // with a message when the name has no known extension, a file cannot
    // be written or the slots cannot be reserved; nothing runs then.
    bool start(const std::string& path, uint32_t width, uint32_t height, const Options& options, std::string& error);
    // Hands one frame over (bottom-up BGR rows at the bitmap stride,
    // VideoWriter::frameBytes bytes). stamp: what the library says of it;
    // null: the recorder's own count and clocks. False when not taken: not
    // recording, other size, limit reached, or dropped.
    bool submit(const uint8_t* frame, uint32_t width, uint32_t height, const FrameStamp* stamp = nullptr);
    // A frame that was due and never came (a time-lapse shot while the
    // camera was away): counted as dropped, with its line in order.
    void skip(const FrameStamp& stamp);
    // Writes what is queued, finishes the file and ends the thread. Waits
    // for a submit() that is copying a frame: the file is never finished
    // under it. True when the file is complete.
    bool stop();

    // Taking frames: started, not stopped, not ended by a failure.
    bool recording() const;
    // With a frame limit: every frame has been taken.
    bool done() const;
    // Waits until done(), a failure or the time-out; true when done.
    bool waitDone(std::chrono::milliseconds timeout) const;
    Stats stats() const;
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const std::string& path() const { return path_; }
    const std::string& frameLogPath() const { return logPath_; }

private:
    enum class SlotState { Free, Filling, Full };
    struct Slot {
        // Left unfilled: a deep queue costs only the pages it comes to use.
        std::unique_ptr<uint8_t[]> data;
        SlotState state = SlotState::Free;
        uint64_t sequence = 0;  // among accepted frames
        uint64_t arrival = 0;   // among all frames that came
        uint64_t droppedSoFar = 0;
        FrameStamp stamp;
    };
    struct DropLine {
        uint64_t arrival = 0;
        uint64_t droppedSoFar = 0;
        FrameStamp stamp;
    };
    // A sidecar line waiting until its frame is on the disk.
    struct PendingLine {
        FrameStamp stamp;
        uint64_t droppedSoFar = 0;
        int64_t frame = -1;  // index among the frames written; -1: dropped
    };
    void run();
    void logDropsBefore(uint64_t arrival);  // mutex_ held
    void queueLine(const FrameStamp& stamp, uint64_t droppedSoFar, int64_t frame);
    // Writes the lines of the frames now on the disk; at the end, those
    // still waiting are frames the file lost, written as dropped and
    // returned.
    uint64_t releaseLines(bool end);
    void endAfterFailure(std::unique_lock<std::mutex>& lock);
    uint32_t measuredRate() const;  // mutex_ held
    void updateRate(std::unique_lock<std::mutex>& unlocked);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_:
    std::vector<Slot> slots_;
    std::vector<DropLine> drops_;  // ring of kDropLines
    size_t dropHead_ = 0, dropCount_ = 0;
    uint64_t nextSequence_ = 0;  // given to the next accepted frame
    uint64_t nextToWrite_ = 0;   // the writer takes slots in this order
    uint64_t arrivals_ = 0;
    bool accepting_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    uint64_t frameLimit_ = 0;
    Stats stats_;
    std::chrono::steady_clock::time_point firstFrame_, lastFrame_;

    // Owned by the writer thread between start() and stop():
    std::unique_ptr<VideoWriter> writer_;
    FrameLog log_;
    std::vector<PendingLine> pending_;  // ring of kDropLines
    size_t pendingHead_ = 0, pendingCount_ = 0;
    bool measureRate_ = false;
    std::chrono::milliseconds checkpointEvery_{250};
    std::function<void()> onEnded_;

    // Set by start() before the thread runs.
    uint32_t width_ = 0, height_ = 0;
    size_t frameBytes_ = 0;
    std::string path_, logPath_;
    std::thread thread_;
};

}  // namespace tarn::media
