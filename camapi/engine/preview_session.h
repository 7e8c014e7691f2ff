#pragma once
// The running preview of one camera, in three threads: the fetching thread
// transfers raw frames into two raw buffers in turn, so that the next
// frame's transfer runs while the capture thread converts the last one,
// runs the per-frame steps and calls the callbacks; the display thread shows
// it. Frames go from fetching to capture thread in order, each once; the
// capture and display threads take turns on the engine's one live RGB
// buffer through the frame-ready and display-done events. A rate timer
// measures frames per second.
//
// Threads: start(), pauseHandler() and stop() belong to the preview's own
// thread (the window's thread, or the caller's when headless). The library's
// threads never wait for that thread.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/call_gate.h"
#include "engine/event.h"
#include "engine/periodic_timer.h"
#include "engine/preview_display.h"
#include "qn_usb2.h"

namespace tarn::engine {

class CameraEngine;

class PreviewSession {
public:
    // display may be null: frames are then fetched and processed but not
    // shown. Reserves the second raw buffer (std::bad_alloc).
    PreviewSession(CameraEngine& engine, PreviewDisplay* display);
    ~PreviewSession();
    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    // Starts the threads and the rate timer.
    void start();
    // Pause: ends the threads and keeps the frame; resume: new threads.
    // Nothing happens when the state already matches. A frame fetched but
    // not yet delivered waits for the resume.
    void pauseHandler(bool pause);
    // Ends the rate timer and the threads.
    void stop();

    CameraEngine& engine() { return engine_; }
    // Where the session's threads wait for the window's thread; closed
    // while the threads are joined.
    CallGate& gate() { return gate_; }
    // Frames delivered since the session started (tests, benchmarks).
    uint64_t framesFetched() const { return totalFrames_.load(std::memory_order_relaxed); }

private:
    // One fetched frame: its raw picture, its settings, what it was.
    struct Slot {
        uint8_t* raw = nullptr;
        CapInfo frame{};
        QN_FrameInfo info{};
    };

    void startThreads();
    void stopThreads();
    void fetchLoop();
    void captureLoop();
    void displayLoop();
    bool fetchInto(Slot& slot);
    // Waits up to d; true when the threads are asked to end.
    bool stopRequested(std::chrono::milliseconds d);
    void deliverFrame(const Slot& slot);
    void perFrameSteps(const CapInfo& frame);
    void updateRate();

    CameraEngine& engine_;
    PreviewDisplay* display_;
    std::unique_ptr<uint8_t[]> secondRaw_;  // the engine's raw buffer is the first

    // The hand-over between fetching and capture thread, guarded by slotMutex_:
    // slots_[next_] is the oldest fetched frame while filled_ > 0; the
    // fetching thread writes slot (next_ + filled_) % 2 outside the lock
    // while filled_ < 2, and the capture thread reads slots_[next_] outside
    // the lock until it releases it. filled_ survives a pause.
    std::mutex slotMutex_;
    std::condition_variable slotChanged_;
    std::array<Slot, 2> slots_;
    int next_ = 0;
    int filled_ = 0;
    // Written under slotMutex_ by the preview's own thread; read by the
    // library's threads (the snapshot gives up a large file when it sees it).
    std::atomic<bool> stopping_{false};

    Event frameReady_{Event::Reset::Auto, false};
    Event displayDone_{Event::Reset::Auto, true};
    Event stopDisplay_{Event::Reset::Auto, false};
    std::thread fetchThread_;
    std::thread captureThread_;
    std::thread displayThread_;
    PeriodicTimer rateTimer_;
    std::atomic<uint32_t> frameCount_{0};
    std::atomic<uint64_t> totalFrames_{0};
    std::chrono::steady_clock::time_point lastRateTime_;  // rate timer's thread
    // Shape of the frame in the live buffer: written by the capture thread
    // before frame-ready, read by the display thread after it and by the
    // preview's own thread after the threads ended.
    imaging::BitmapInfoHeader shownHeader_;
    CallGate gate_;
};

}  // namespace tarn::engine
