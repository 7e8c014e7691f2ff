#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avi_writer.h"

namespace tarn::media {

// Records frames into an AVI file from a writer thread. Producers (the
// library's capture thread) copy each frame into one of a few slots reserved
// at start and return at once; when every slot is taken the frame is dropped
// and counted: the capture thread never waits for the disk.
//
// Threads: start(), stop() and stats() from one controlling thread;
// submit() from any thread at any time, also before start and after stop.
class AviRecorder {
public:
    struct Stats {
        uint64_t taken = 0;    // frames accepted by submit()
        uint64_t written = 0;  // frames in the file
        uint64_t dropped = 0;  // frames lost because every slot was taken
        uint64_t skipped = 0;  // frames of another size than the stream's
        bool failed = false;   // a write failed; the recording goes on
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
        int slots = 4;
    };
    static constexpr uint32_t kDefaultRate = 10;

    AviRecorder();
    ~AviRecorder();  // stops
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Creates the file and starts the writer thread. False with a message
    // when the file or its header cannot be written or the slots cannot be
    // reserved; nothing runs then.
    bool start(const std::string& path, uint32_t width, uint32_t height, const Options& options, std::string& error);
    // Hands one frame over (bottom-up BGR rows at the bitmap stride,
    // AviWriter::frameBytes bytes). False when not taken: not recording,
    // other size, limit reached, or dropped.
    bool submit(const uint8_t* frame, uint32_t width, uint32_t height);
    // Writes what is queued, finishes the file and ends the thread. Waits
    // for a submit() that is copying a frame: the file is never finished
    // under it. True when the file is complete.
    bool stop();

    bool recording() const;
    // With a frame limit: every frame has been taken.
    bool done() const;
    // Waits until done() or the time-out; true when done.
    bool waitDone(std::chrono::milliseconds timeout) const;
    Stats stats() const;
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    enum class SlotState { Free, Filling, Full };
    struct Slot {
        std::vector<uint8_t> data;
        SlotState state = SlotState::Free;
        uint64_t sequence = 0;
    };
    void run();
    uint32_t measuredRate() const;  // mutex_ held
    void updateRate(std::unique_lock<std::mutex>& unlocked);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_:
    std::vector<Slot> slots_;
    uint64_t nextSequence_ = 0;  // given to the next accepted frame
    uint64_t nextToWrite_ = 0;   // the writer takes slots in this order
    bool accepting_ = false;
    bool stopping_ = false;
    uint64_t frameLimit_ = 0;
    Stats stats_;
    std::chrono::steady_clock::time_point firstFrame_, lastFrame_;

    // Owned by the writer thread between start() and stop():
    AviWriter writer_;
    bool measureRate_ = false;
    std::chrono::milliseconds checkpointEvery_{250};

    uint32_t width_ = 0, height_ = 0;
    std::thread thread_;
};

}  // namespace tarn::media
