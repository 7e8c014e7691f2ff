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
// extension) and its sidecar NAME.EXT.frames.csv from a writer thread.
// Each frame keeps its own time: in a Matroska or MP4 file a frame shows at
// its MonotonicNs from the first frame's, so a dropped frame leaves a gap;
// an AVI has one rate, the mean measured over the take, and an empty frame
// for each dropped one, so that frame k of the file is frame k of the take.
// A frame's sidecar line reaches the disk no later than the frame: after a
// kill the sidecar lists every frame the file holds.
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
        uint64_t written = 0;  // frames whole in the file on the disk
        uint64_t dropped = 0;  // frames lost because every slot was taken, or to a failure
        uint64_t skipped = 0;  // frames of another size than the stream's
        uint64_t bytes = 0;    // size of the video file so far
        bool failed = false;   // a write failed and the recording ended
        std::string error;
    };

    struct Options {
        // The frames per second expected: what an AVI says until the mean
        // rate is measured, and the first frame's duration. 0: kDefaultRate.
        uint32_t rate = 0;
        // Every frame one tick of 1 / rate after the one before, and a
        // dropped frame one tick of gap, whatever their times: a time-lapse
        // plays its shots at this rate.
        bool constantRate = false;
        // 0: no limit; else the recording takes this many frames and then
        // refuses more (done() turns true).
        uint64_t frameLimit = 0;
        // How often the headers of the file on disk are brought up to date
        // (an AVI's frame count and rate) and the lines of frames dropped
        // meanwhile written.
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
    // null: the recorder's own count and clocks. Frames come in the order of
    // their times. False when not taken: not recording, other size, limit
    // reached, or dropped.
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
        FrameStamp stamp;
    };
    struct DropLine {
        uint64_t arrival = 0;
        FrameStamp stamp;
    };
    // A sidecar line not yet in the log: a dropped frame's, or a frame's
    // that has not reached the file yet.
    struct PendingLine {
        FrameStamp stamp;
        bool written = false;
    };
    void run();
    // Takes the dropped frames that came before the given one (mutex_
    // held) and returns how many.
    size_t takeDropsBefore(uint64_t arrival);
    // Their lines and, in an AVI, their empty frames (mutex_ not held).
    bool writeDrops(size_t count);
    // The next line of the take; its number among the take's frames.
    uint64_t queueLine(const FrameStamp& stamp, bool written);
    // Lines up to the take's frame `index` go to the log, and to the disk.
    void releaseLinesThrough(uint64_t index);
    // The dropped lines before the first line that waits for its frame.
    void releaseDroppedLines();
    // After a failure: no line may say written for a frame not in the file.
    void settleLinesAfterFailure();
    int64_t frameTime(const FrameStamp& stamp, uint64_t index) const;
    FrameRate meanRate() const;
    // The rate, the headers and the sidecar brought up to date.
    bool checkpoint();
    // The first frame that came and is not yet written (mutex_ held).
    uint64_t oldestInFlight() const;
    // Ends the file and the sidecar; true when both are complete.
    bool finishFiles(bool afterFailure);
    void endAfterFailure(std::unique_lock<std::mutex>& lock);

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

    // Owned by the writer thread between start() and stop():
    std::unique_ptr<VideoWriter> writer_;
    FrameLog log_;
    bool logFailed_ = false;
    std::vector<PendingLine> pending_;  // ring of kDropLines
    size_t pendingHead_ = 0, pendingCount_ = 0;
    uint64_t lines_ = 0;  // queued so far: the take's number of the next
    // The take's times, for the frames' times and the AVI's mean rate: the
    // first frame's, and the last one's with its number on the bus.
    int64_t firstNs_ = 0, lastNs_ = 0;
    uint64_t lastSequence_ = 0;
    // Gaps between frames of consecutive numbers on the bus: the camera's
    // own rate, without the pauses between the events of a file that
    // several recordings on motion fill.
    int64_t consecutiveNs_ = 0;
    uint64_t consecutiveGaps_ = 0;
    FrameRate expectedRate_;
    bool constantRate_ = false;
    std::chrono::milliseconds checkpointEvery_{250};
    std::function<void()> onEnded_;

    // Set by start() before the thread runs.
    uint32_t width_ = 0, height_ = 0;
    size_t frameBytes_ = 0;
    std::string path_, logPath_;
    std::thread thread_;
};

}  // namespace tarn::media
