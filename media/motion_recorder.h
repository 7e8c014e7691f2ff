#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_stamp.h"
#include "video_recorder.h"

namespace tarn::media {

// Recording on motion: the last `pre` seconds of frames stay in memory;
// when motion starts they are written, followed by the live frames until
// `post` seconds pass without motion. Each event goes to its own numbered
// file (NAME0001.mkv ... for NAME.mkv) or all are appended to one file,
// each file with its sidecar.
//
// Threads: start(), poll(), stop() and stats() from one controlling thread
// (poll() opens the event files, often: every 100 ms or so); a file is
// finished on a thread of its own; submit() and motion() from the
// library's capture thread.
class MotionRecorder {
public:
    struct Options {
        double preSeconds = 2;
        double postSeconds = 2;
        bool appendToOne = false;
        uint32_t rate = 10;  // the live frames per second, for the memory kept
        // Frames a report of motion may come after the change itself (the
        // detector compares every this many frames): kept as well, so that
        // `pre` seconds from before the change are there at a low rate too.
        uint32_t detectionLag = 10;
    };
    struct Stats {
        uint64_t events = 0;   // started so far
        uint64_t written = 0;  // frames in the files closed so far
        uint64_t dropped = 0;
        bool recording = false;  // an event is being written
        bool failed = false;
        std::string error;
    };

    // Frames kept: `pre` seconds at the rate (at least one) and the
    // detection lag.
    static size_t preFrames(const Options& options);
    // Bytes the recording may hold at once: the kept frames, their copy in
    // the recorder's queue and the queue itself.
    static uint64_t memoryNeeded(uint32_t width, uint32_t height, const Options& options);
    // A quarter of the machine's memory: more is refused.
    static uint64_t memoryLimit();

    MotionRecorder() = default;
    ~MotionRecorder();  // stops
    MotionRecorder(const MotionRecorder&) = delete;
    MotionRecorder& operator=(const MotionRecorder&) = delete;

    // False with a message for a name of no video format, bad times or more
    // memory than memoryLimit(). No file is created before an event.
    bool start(const std::string& path, uint32_t width, uint32_t height, const Options& options, std::string& error);
    void submit(const uint8_t* frame, uint32_t width, uint32_t height, const FrameStamp& stamp);
    // What the motion detection reports, at the time given (CLOCK_MONOTONIC).
    void motion(bool moving, int64_t nowNs);
    // Opens the file of an event that began and closes one that ended.
    void poll();
    // Ends the event being written and the recording; true when no write
    // failed.
    bool stop();
    Stats stats() const;
    // The file of event k (0-based).
    std::string eventPath(uint64_t k) const;

private:
    struct Kept {
        std::unique_ptr<uint8_t[]> data;
        FrameStamp stamp;
    };
    // Stops a recorder taken out of recorder_ and counts its frames.
    void finish(std::unique_ptr<VideoRecorder> recorder);

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::vector<Kept> ring_;
    size_t ringHead_ = 0, ringCount_ = 0;  // oldest kept frame, frames kept
    bool running_ = false;
    bool moving_ = false;  // motion seen, its event not yet over
    int64_t lastMotionNs_ = 0;
    bool writing_ = false;  // live frames go to the recorder
    bool ended_ = false;    // the event is over; poll() closes its file
    Stats stats_;
    // The recorder of the open file, fed by submit(). The controlling thread
    // starts it before it puts it here and takes it out before it stops it,
    // so the capture thread never waits for a file to open or close.
    std::unique_ptr<VideoRecorder> recorder_;

    // Finishes the file of an event that ended; started and joined by the
    // controlling thread.
    std::thread closer_;

    // Set by start(); read-only while running.
    std::string path_;
    uint32_t width_ = 0, height_ = 0;
    size_t frameBytes_ = 0;
    Options options_;
};

}  // namespace tarn::media
