#include "engine/preview_session.h"

#include <cstring>

#include "engine/camera_engine.h"
#include "engine/event_log.h"
#include "engine/library_thread.h"
#include "engine/thread_priority.h"
#include "imaging/kernels/rgb_layout.h"

namespace tarn::engine {

namespace {
using namespace std::chrono_literals;
constexpr auto kTurnWait = 2000ms;
constexpr auto kRatePeriod = 1000ms;
// While the camera is gone, each reopen searches every slot; pausing between
// rounds keeps an unplugged camera from costing a whole core.
constexpr auto kAbsentRetryWait = 50ms;
}  // namespace

PreviewSession::PreviewSession(CameraEngine& engine, PreviewDisplay* display) : engine_(engine), display_(display) {
    engine_.setPaused(false);
    // A new preview starts with every controller idle.
    engine_.oneShotWhiteBalance().stop();
    engine_.oneShotExposure().stop();
    engine_.regionWhiteBalance().stop();
    engine_.regionExposure().stop();
}

PreviewSession::~PreviewSession() { stop(); }

void PreviewSession::start() {
    logEvent("preview started");
    startThreads();
    lastRateTime_ = std::chrono::steady_clock::now();
    rateTimer_.start(kRatePeriod, [this] { updateRate(); });
}

void PreviewSession::stop() {
    if (!rateTimer_.running()) return;
    rateTimer_.stop();
    stopThreads();
    logEvent("preview stopped after %llu frames", static_cast<unsigned long long>(framesFetched()));
}

void PreviewSession::startThreads() {
    stopThreads();
    stopCapture_.reset();
    stopDisplay_.reset();
    // Reset here, not in the display thread: a reset there could swallow the
    // first frame the capture thread announces, and both would wait forever.
    frameReady_.reset();
    stopping_.store(false, std::memory_order_relaxed);
    gate_.open();
    displayThread_ = std::thread([this] { displayLoop(); });
    captureThread_ = std::thread([this] { captureLoop(); });
}

void PreviewSession::stopThreads() {
    stopping_.store(true, std::memory_order_relaxed);
    gate_.close();
    if (captureThread_.joinable()) {
        // Stop first: woken by display-done, the capture thread must see it
        // before touching the buffer the display thread may still be drawing.
        stopCapture_.set();
        displayDone_.set();
        captureThread_.join();
    }
    if (displayThread_.joinable()) {
        frameReady_.set();
        stopDisplay_.set();
        displayThread_.join();
    }
}

void PreviewSession::pauseHandler(bool pause) {
    if (pause) {
        if (engine_.paused()) return;
        stopThreads();
        // The frame in the buffer keeps its own shape, whatever was set since.
        const BitmapInfoHeader live = shownHeader_.width > 0 ? shownHeader_ : engine_.liveHeader();
        engine_.setFrozenHeader(live);
        std::memcpy(engine_.frozenRgbBuffer(), engine_.rgbBuffer(), imaging::rgbBufferBytes(live.width, live.height));
        engine_.setPaused(true);
    } else if (engine_.paused()) {
        startThreads();
        engine_.setPaused(false);
    }
}

void PreviewSession::captureLoop() {
    markLibraryThread();
    applyThreadPriority("tarn-capture", engine_.capturePriority());
    for (;;) {
        if (displayDone_.wait(kTurnWait)) {
            if (stopCapture_.wait(0ms)) break;
            bool fetched = fetchFrame();
            if (!fetched) logEvent("no frame from the camera: reopening");
            while (!fetched) {
                const bool reopened = engine_.link()->reopen() == device::kLinkOk;
                if (stopCapture_.wait(reopened ? 1ms : kAbsentRetryWait)) {
                    displayDone_.set();
                    return;
                }
                fetched = fetchFrame();
            }
            deliverFrame();
            frameReady_.set();
        }
        if (stopCapture_.wait(0ms)) break;
    }
    displayDone_.set();
}

void PreviewSession::displayLoop() {
    markLibraryThread();
    applyThreadPriority("tarn-display", engine_.displayPriority());
    for (;;) {
        if (frameReady_.wait(kTurnWait)) {
            if (display_) display_->drawFrame(engine_.rgbBuffer(), shownHeader_);
            displayDone_.set();
        }
        if (stopDisplay_.wait(0ms)) break;
    }
    frameReady_.reset();
}

bool PreviewSession::fetchFrame() { return engine_.liveFrame(frame_, info_) == QN_STATUS_OK; }

void PreviewSession::deliverFrame() {
    // Callbacks asking about their frame get this one.
    FrameLedger::Delivery delivery(engine_.frames(), info_);
    engine_.convertLive(frame_);
    frameCount_.fetch_add(1, std::memory_order_relaxed);
    if (totalFrames_.fetch_add(1, std::memory_order_relaxed) == 0) logEvent("first frame");
    if (display_) display_->frameFetched();
    perFrameSteps();
    shownHeader_ = BitmapInfoHeader::forStoredCapInfo(frame_);
}

void PreviewSession::perFrameSteps() {
    if (const auto [trigger, user] = engine_.triggerWithPreviewCallback(); trigger) {
        uint32_t level = 0;
        if (engine_.link()->bitOperation(0, level) != device::kLinkOk) level = 0;
        uint32_t word = level & 1;
        trigger(&word, user);
    }
    if (const auto [arrive, user] = engine_.frameArriveCallback(); arrive) arrive(user);
    engine_.stepMotion(frame_);
    const auto finished = engine_.stepControllers(frame_);
    if (display_) {
        if (finished.regionExposure) display_->regionControllerFinished(RegionController::Exposure);
        if (finished.regionWhiteBalance) display_->regionControllerFinished(RegionController::WhiteBalance);
    }
    std::string path;
    if (engine_.pendingSnapshot(path)) {
        const ClientSize size = display_ ? display_->clientSize() : ClientSize{};
        // Stopping or pausing never waits for a large file to be finished.
        const auto stopping = [this] { return stopping_.load(std::memory_order_relaxed); };
        if (engine_.writeSnapshot(frame_, path, size.width, size.height, stopping)) engine_.clearSnapshot(path);
    }
}

void PreviewSession::updateRate() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - lastRateTime_).count();
    const uint32_t frames = frameCount_.exchange(0, std::memory_order_relaxed);
    engine_.setFrameRate(ms > 0 ? static_cast<float>(frames * 1000.0 / ms) : 0.0f);
    lastRateTime_ = now;
}

}  // namespace tarn::engine
