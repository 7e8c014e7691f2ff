#pragma once
// The running preview of one camera: the capture thread fetches, converts and
// runs the per-frame steps; the display thread shows the frame; the two take
// turns on the engine's one live RGB buffer through the frame-ready and
// display-done events. A rate timer measures frames per second.
//
// Threads: start(), pauseHandler() and stop() belong to the preview's own
// thread (the window's thread, or the caller's when headless). The capture
// and display threads never wait for that thread.
#include <atomic>
#include <cstdint>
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
    // display may be null: frames are then fetched and processed but not shown.
    PreviewSession(CameraEngine& engine, PreviewDisplay* display);
    ~PreviewSession();
    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    // Starts the threads and the rate timer.
    void start();
    // Pause: ends the threads and keeps the frame; resume: new threads.
    // Nothing happens when the state already matches.
    void pauseHandler(bool pause);
    // Ends the rate timer and both threads.
    void stop();

    CameraEngine& engine() { return engine_; }
    // Where the session's threads wait for the window's thread; closed
    // while the threads are joined.
    CallGate& gate() { return gate_; }
    // Frames fetched since the session started (tests, benchmarks).
    uint64_t framesFetched() const { return totalFrames_.load(std::memory_order_relaxed); }

private:
    void startThreads();
    void stopThreads();
    void captureLoop();
    void displayLoop();
    bool fetchFrame();
    void deliverFrame();
    void perFrameSteps();
    void updateRate();

    CameraEngine& engine_;
    PreviewDisplay* display_;
    Event frameReady_{Event::Reset::Auto, false};
    Event displayDone_{Event::Reset::Auto, true};
    Event stopCapture_{Event::Reset::Auto, false};
    Event stopDisplay_{Event::Reset::Auto, false};
    std::thread captureThread_;
    std::thread displayThread_;
    PeriodicTimer rateTimer_;
    std::atomic<uint32_t> frameCount_{0};
    std::atomic<uint64_t> totalFrames_{0};
    // Set by the preview's own thread before it joins the threads; the
    // capture thread gives up a snapshot file when it sees it.
    std::atomic<bool> stopping_{false};
    std::chrono::steady_clock::time_point lastRateTime_;
    CapInfo frame_{};      // settings of the frame in the live buffer (capture thread)
    QN_FrameInfo info_{};  // what that frame was (capture thread)
    // Shape of the frame in the live buffer: written by the capture thread
    // before frame-ready, read by the display thread after it.
    imaging::BitmapInfoHeader shownHeader_;
    CallGate gate_;
};

}  // namespace tarn::engine
