#pragma once
// The running preview of one camera, in three threads: the fetching thread
// transfers raw frames into two raw buffers in turn, so that the next
// frame's transfer runs while the capture thread converts the last one,
// runs the per-frame steps and calls the callbacks; the display thread shows
// it. Frames go from fetching to capture thread in order, each once; the
// capture and display threads take turns on the session's one live RGB
// buffer through the frame-ready and display-done events. A rate timer
// measures frames per second. While paused the threads are ended and the
// frozen buffer keeps the last frame.
//
// Threads: start(), pauseHandler() and stop() belong to the preview's own
// thread (the window's thread, or the caller's when headless). The library's
// threads never wait for that thread.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
    // shown. Reserves the second raw buffer, the live and the frozen
    // picture (std::bad_alloc).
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

    // The paused state and the frame kept by the pause (any thread); the
    // frozen picture changes only when a pause begins.
    bool paused() const { return paused_.load(std::memory_order_acquire); }
    imaging::BitmapInfoHeader frozenHeader() const;
    const uint8_t* frozenRgb() const { return frozenRgb_.get(); }
    // The picture the capture and display threads take turns on; only for
    // the preview's own thread while the threads are ended.
    uint8_t* liveRgb() { return liveRgb_.get(); }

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
    bool fetchInto(Slot& slot, const std::function<void()>& underWay);
    // Hands a held frame to the capture thread (fetching thread).
    void releaseHeld();
    // Waits up to d; true when the threads are asked to end.
    bool stopRequested(std::chrono::milliseconds d);
    void deliverFrame(const Slot& slot);
    void perFrameSteps(const CapInfo& frame);
    void updateRate();

    CameraEngine& engine_;
    PreviewDisplay* display_;
    // Reserved once; the pointers never change. The raw buffers belong to
    // the slots (below); the live picture is the capture thread's until
    // frame-ready and the display thread's until display-done; the frozen
    // one is written by the preview's own thread while the threads are
    // ended, and read by any thread.
    std::unique_ptr<uint8_t[]> secondRaw_;  // the engine's raw buffer is the first
    std::unique_ptr<uint8_t[]> liveRgb_;
    std::unique_ptr<uint8_t[]> frozenRgb_;
    // Written by the preview's own thread, read by any.
    std::atomic<bool> paused_{false};
    mutable std::mutex frozenMutex_;
    imaging::BitmapInfoHeader frozenHeader_;  // frozenMutex_

    // The hand-over between fetching and capture thread, guarded by slotMutex_:
    // slots_[next_] is the oldest fetched frame while filled_ > 0; the
    // fetching thread writes slot (next_ + filled_ + held_) % 2 outside the
    // lock while filled_ + held_ < 2, and the capture thread reads
    // slots_[next_] outside the lock until it releases it. A frame fetched
    // while the capture thread has none is held (held_, in slots_[next_])
    // until the next transfer is under way: woken at once, the capture thread
    // would take the processor before the next request went out, and every
    // frame would come later by a conversion. The capture thread takes a
    // frame held longer than a moment itself. filled_ survives a pause;
    // nothing is held while the threads are ended.
    std::mutex slotMutex_;
    std::condition_variable slotChanged_;
    std::array<Slot, 2> slots_;
    int next_ = 0;
    int filled_ = 0;
    bool held_ = false;
    std::chrono::steady_clock::time_point heldSince_;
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
    // Counted by the capture thread, read by the rate timer and by any thread.
    std::atomic<uint32_t> frameCount_{0};
    std::atomic<uint64_t> totalFrames_{0};
    std::chrono::steady_clock::time_point lastRateTime_;  // rate timer's thread
    // Shape of the frame in the live buffer: written by the capture thread
    // before frame-ready, read by the display thread after it and by the
    // preview's own thread after the threads ended.
    imaging::BitmapInfoHeader shownHeader_;
    CallGate gate_;  // guards itself
};

}  // namespace tarn::engine
