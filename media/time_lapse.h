#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "frame_log.h"
#include "frame_stamp.h"
#include "still_writer.h"
#include "video_recorder.h"

namespace tarn::media {

// Interval capture: shot k is the first frame taken at or after
// start + k x interval, so the error of a shot never grows with k. A shot
// whose time passes with no frame (camera unplugged, a write still busy)
// is missed: the next frame serves the latest shot due, and each missed
// shot has a line marked dropped in the sidecar.
//
// The output is one picture per shot (NAME0001.png ... for the path
// NAME.png; .bmp, .png, .tif) with NAME.frames.csv, or one video file
// (.avi, .mkv, .mp4) with its own sidecar.
//
// Threads: start(), stop(), stats() and waitDone() from one controlling
// thread; submit() from any thread (the library's capture thread); the
// pictures are written on a thread of the time-lapse.
class TimeLapse {
public:
    struct Options {
        std::chrono::nanoseconds interval{std::chrono::seconds(1)};
        uint64_t count = 1;
        // Frames per second of a video output.
        uint32_t videoRate = 25;
    };
    struct Stats {
        uint64_t taken = 0;   // shots in the output
        uint64_t missed = 0;  // shots with no frame (or a lost write)
        bool failed = false;  // a write failed: the series ended
        std::string error;
        int64_t nextShotNs = 0;  // CLOCK_MONOTONIC time of the next shot; 0: none
    };

    TimeLapse();
    ~TimeLapse();  // stops
    TimeLapse(const TimeLapse&) = delete;
    TimeLapse& operator=(const TimeLapse&) = delete;

    // The schedule starts now. False with a message for a name of no known
    // format, a bad interval or count, or a file that cannot be created.
    bool start(const std::string& path, uint32_t width, uint32_t height, const Options& options, std::string& error);
    // Offers one live frame; copied when a shot is due. stamp: the
    // library's description (null: now, by this process's clocks).
    void submit(const uint8_t* frame, uint32_t width, uint32_t height, const FrameStamp* stamp = nullptr);
    // Every shot taken or missed, or a failure; true when so within timeout.
    bool waitDone(std::chrono::milliseconds timeout) const;
    // Ends the series (Cancel keeps what was taken): shots not yet due are
    // not counted. True when nothing failed.
    bool stop();
    Stats stats() const;
    // The file of shot k (0-based) for a picture output.
    std::string shotPath(uint64_t k) const;
    const std::string& frameLogPath() const { return logPath_; }
    bool isVideo() const { return video_ != nullptr; }

private:
    void run();
    int64_t shotTime(uint64_t k) const { return startNs_ + int64_t(k) * intervalNs_; }
    // Shots whose time has come, at most all of them.
    uint64_t dueNow() const;
    // What the sidecar says of shot k, which had no picture.
    FrameStamp missedShot(uint64_t k, int64_t wallOffsetNs) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_:
    uint64_t nextShot_ = 0;     // the first shot not yet served
    bool slotFilling_ = false;  // submit() copies a frame into the slot
    bool slotFull_ = false;     // a picture waits for the thread
    uint64_t slotShot_ = 0;
    FrameStamp slotStamp_;
    bool running_ = false, stopping_ = false;
    uint64_t stopDue_ = 0;  // shots due when stop() began
    Stats stats_;

    // Set by start() before the thread runs; read-only while it runs.
    std::string path_, logPath_;
    uint32_t width_ = 0, height_ = 0;
    uint64_t count_ = 0;
    int64_t startNs_ = 0, intervalNs_ = 0;
    std::unique_ptr<uint8_t[]> slot_;  // written by submit() only while !slotFull_
    // Owned by the picture thread while it runs:
    StillWriter still_;
    FrameLog log_;
    // A video output: its recorder takes the shots.
    std::unique_ptr<VideoRecorder> video_;
    std::thread thread_;
};

}  // namespace tarn::media
