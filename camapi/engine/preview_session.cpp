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
// Longest a fetched frame waits for the next request to get under way.
constexpr auto kHoldLimit = 5ms;
// While the camera is gone, each reopen searches every slot; pausing between
// rounds keeps an unplugged camera from costing a whole core.
constexpr auto kAbsentRetryWait = 50ms;
}  // namespace

PreviewSession::PreviewSession(CameraEngine& engine, PreviewDisplay* display)
    : engine_(engine),
      display_(display),
      secondRaw_(std::make_unique_for_overwrite<uint8_t[]>(CameraEngine::kRawBytes)),
      liveRgb_(std::make_unique_for_overwrite<uint8_t[]>(CameraEngine::kRgbBytes)),
      frozenRgb_(std::make_unique_for_overwrite<uint8_t[]>(CameraEngine::kRgbBytes)) {
    slots_[0].raw = engine_.rawBuffer();
    slots_[1].raw = secondRaw_.get();
    // A new preview starts with every controller idle.
    engine_.oneShotWhiteBalance().stop();
    engine_.oneShotExposure().stop();
    engine_.regionWhiteBalance().stop();
    engine_.regionExposure().stop();
}

PreviewSession::~PreviewSession() { stop(); }

void PreviewSession::start() {
    logEvent("preview started");
    // Until its first second is measured, a new preview has no rate: the
    // last preview's would be read as this one's.
    engine_.setFrameRate(0.0f);
    lastRateTime_ = std::chrono::steady_clock::now();
    startThreads();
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
    stopDisplay_.reset();
    // Reset here, not in the display thread: a reset there could swallow the
    // first frame the capture thread announces, and both would wait forever.
    frameReady_.reset();
    {
        std::lock_guard g(slotMutex_);
        stopping_.store(false, std::memory_order_relaxed);
    }
    gate_.open();
    displayThread_ = std::thread([this] { displayLoop(); });
    captureThread_ = std::thread([this] { captureLoop(); });
    fetchThread_ = std::thread([this] { fetchLoop(); });
}

void PreviewSession::stopThreads() {
    {
        std::lock_guard g(slotMutex_);
        stopping_.store(true, std::memory_order_relaxed);
    }
    slotChanged_.notify_all();
    gate_.close();
    if (fetchThread_.joinable()) fetchThread_.join();
    if (captureThread_.joinable()) {
        // Woken by display-done, the capture thread must see the stop before
        // touching the buffer the display thread may still be drawing.
        displayDone_.set();
        captureThread_.join();
    }
    if (displayThread_.joinable()) {
        // Stop first: woken by the frame event before it, the display thread
        // would find no stop and sleep a whole turn wait again.
        stopDisplay_.set();
        frameReady_.set();
        displayThread_.join();
    }
}

void PreviewSession::pauseHandler(bool pause) {
    if (pause) {
        if (paused()) return;
        stopThreads();
        // The frame in the buffer keeps its own shape, whatever was set since.
        const BitmapInfoHeader live = shownHeader_.width > 0 ? shownHeader_ : engine_.capture().header();
        {
            std::lock_guard g(frozenMutex_);
            frozenHeader_ = live;
        }
        std::memcpy(frozenRgb_.get(), liveRgb_.get(), imaging::rgbBufferBytes(live.width, live.height));
        paused_.store(true, std::memory_order_release);
    } else if (paused()) {
        startThreads();
        paused_.store(false, std::memory_order_release);
    }
}

BitmapInfoHeader PreviewSession::frozenHeader() const {
    std::lock_guard g(frozenMutex_);
    return frozenHeader_;
}

bool PreviewSession::stopRequested(std::chrono::milliseconds d) {
    std::unique_lock l(slotMutex_);
    return slotChanged_.wait_for(l, d, [this] { return stopping_.load(std::memory_order_relaxed); });
}

void PreviewSession::fetchLoop() {
    markLibraryThread();
    applyThreadPriority("tarn-fetch", engine_.capturePriority());
    const std::function<void()> release = [this] { releaseHeld(); };
    for (;;) {
        Slot* slot;
        {
            std::unique_lock l(slotMutex_);
            slotChanged_.wait(l,
                              [this] { return stopping_.load(std::memory_order_relaxed) || filled_ + int(held_) < 2; });
            if (stopping_.load(std::memory_order_relaxed)) break;
            slot = &slots_[(next_ + filled_ + int(held_)) % 2];
        }
        bool fetched = fetchInto(*slot, release);
        releaseHeld();
        if (!fetched) {
            logEvent("no frame from the camera: reopening");
            while (!fetched) {
                const bool reopened = engine_.link()->reopen() == device::kLinkOk;
                if (stopRequested(reopened ? 1ms : kAbsentRetryWait)) return;
                fetched = fetchInto(*slot, release);
            }
            logEvent("camera back: frames again");
        }
        {
            std::lock_guard g(slotMutex_);
            if (filled_ == 0) {
                held_ = true;
                heldSince_ = std::chrono::steady_clock::now();
            } else {
                ++filled_;
            }
        }
        // For a held frame the capture thread wakes only to set its deadline,
        // a moment's work rather than a conversion.
        slotChanged_.notify_all();
    }
    releaseHeld();
}

void PreviewSession::releaseHeld() {
    {
        std::lock_guard g(slotMutex_);
        if (!held_) return;
        held_ = false;
        ++filled_;
    }
    slotChanged_.notify_all();
}

bool PreviewSession::fetchInto(Slot& slot, const std::function<void()>& underWay) {
    return engine_.liveFrame(slot.raw, slot.frame, slot.info, underWay) == QN_STATUS_OK;
}

void PreviewSession::captureLoop() {
    markLibraryThread();
    applyThreadPriority("tarn-capture", engine_.capturePriority());
    for (;;) {
        if (displayDone_.wait(kTurnWait)) {
            const Slot* slot = nullptr;
            {
                std::unique_lock l(slotMutex_);
                for (;;) {
                    // A frame waiting here is delivered after a resume.
                    if (stopping_.load(std::memory_order_relaxed) || filled_ > 0) break;
                    if (!held_) {
                        slotChanged_.wait(l);
                    } else if (slotChanged_.wait_until(l, heldSince_ + kHoldLimit) == std::cv_status::timeout &&
                               held_) {
                        // The next request is slow to start: no reason to wait for it.
                        held_ = false;
                        ++filled_;
                    }
                }
                if (stopping_.load(std::memory_order_relaxed)) break;
                slot = &slots_[next_];
            }
            deliverFrame(*slot);
            {
                std::lock_guard g(slotMutex_);
                next_ = (next_ + 1) % 2;
                --filled_;
            }
            slotChanged_.notify_all();
            frameReady_.set();
        }
        if (stopping_.load(std::memory_order_relaxed)) break;
    }
    displayDone_.set();
}

void PreviewSession::displayLoop() {
    markLibraryThread();
    applyThreadPriority("tarn-display", engine_.displayPriority());
    for (;;) {
        if (frameReady_.wait(kTurnWait)) {
            if (display_) display_->drawFrame(liveRgb_.get(), shownHeader_);
            displayDone_.set();
        }
        if (stopDisplay_.wait(0ms)) break;
    }
    frameReady_.reset();
}

void PreviewSession::deliverFrame(const Slot& slot) {
    // Callbacks asking about their frame get this one.
    FrameLedger::Delivery delivery(engine_.frames(), slot.info);
    engine_.deliverLive(slot.frame, liveRgb_.get());
    frameCount_.fetch_add(1, std::memory_order_relaxed);
    if (totalFrames_.fetch_add(1, std::memory_order_relaxed) == 0) logEvent("first frame");
    if (display_) display_->frameFetched();
    perFrameSteps(slot.frame);
    shownHeader_ = BitmapInfoHeader::forStoredCapInfo(slot.frame);
}

void PreviewSession::perFrameSteps(const CapInfo& frame) {
    engine_.stepMotion(frame);
    const auto finished = engine_.stepControllers(frame, liveRgb_.get());
    if (display_) {
        if (finished.regionExposure) display_->regionControllerFinished(RegionController::Exposure);
        if (finished.regionWhiteBalance) display_->regionControllerFinished(RegionController::WhiteBalance);
    }
    std::string path;
    if (engine_.pendingSnapshot(path)) {
        const ClientSize size = display_ ? display_->clientSize() : ClientSize{};
        // Stopping or pausing never waits for a large file to be finished.
        const auto stopping = [this] { return stopping_.load(std::memory_order_relaxed); };
        if (engine_.writeSnapshot(frame, liveRgb_.get(), path, size.width, size.height, stopping))
            engine_.clearSnapshot(path);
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
