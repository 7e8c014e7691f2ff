/*
 * Runs the camera behind the API. It owns the device link, the raw and mask buffers, the capture
 * settings and the image pipeline, and carries each frame from the link to the user. A frame is
 * fetched by grab or liveFrame, recorded in the frame ledger, and noise-corrected when that is on.
 * It is then converted to RGB and passed to the frame callback and the marks, while the exposure
 * and white-balance controllers may adjust the stored settings from it. The snapshot path and the
 * overlay are guarded by stateLock_, while the preview pointer and flags are atomics read without
 * a lock. Until initialise creates the link, frame requests return QN_STATUS_NOT_OPEN.
 */
#include "engine/camera_engine.h"

#include <cstring>
#include <new>

#include "device/noise_correction.h"
#include "engine/library_thread.h"
#include "imaging/bitmap/bmp_file.h"
#include "imaging/kernels/rgb_layout.h"

namespace tarn::engine {

// The converter reports to statistics_ through a plain function and context pointer, so
// statistics_ must live as long as the converter can call it.
CameraEngine::CameraEngine() { converter_.setStatsHook(&FrameStatistics::hook, &statistics_); }

CameraEngine::~CameraEngine() {
    // Everything that reads the engine stops before its parts go.
    destroyPreview();
    // The preview is destroyed first, and then both pollers are released.
    triggerPoller_.reset();
    retiredPoller_.reset();
}

void CameraEngine::replaceTriggerPoller(std::unique_ptr<TriggerPoller> next) {
    // When called on the current poller's own thread, destroying that poller would join the
    // calling thread.
    if (triggerPoller_ && triggerPoller_->onPollerThread()) {
        // Joining here would join this very thread: stop it and free it later.
        retiredPoller_ = std::move(triggerPoller_);
        retiredPoller_->stop();
    } else {
        triggerPoller_.reset();
        // A poller retired earlier is freed here only when the caller is not its thread; otherwise
        // it stays until a later call.
        if (retiredPoller_ && !retiredPoller_->onPollerThread()) retiredPoller_.reset();
    }
    triggerPoller_ = std::move(next);
}

void CameraEngine::stepMotion(const CapInfo& frame) {
    const bool transposed = frame.Control & QN_CONTROL_ORIENTATION;
    // The region is in raw-buffer coordinates: rows as the buffer holds them.
    motion_.step(frame.Buffer, transposed ? frame.Height : frame.Width, transposed ? frame.Width : frame.Height);
}

void CameraEngine::setPreview(std::unique_ptr<PreviewHost> host) {
    preview_ = std::move(host);
    // The pointer is published with release order after preview_ holds the host, so a reader that
    // sees it also sees the constructed host.
    previewPtr_.store(preview_.get(), std::memory_order_release);
    previewRunning_.store(preview_ != nullptr, std::memory_order_release);
}

void CameraEngine::destroyPreview() {
    // The pointer is cleared before the host is destroyed, so no reader finds a host that is going
    // away.
    previewPtr_.store(nullptr, std::memory_order_release);
    preview_.reset();
    previewRunning_.store(false, std::memory_order_release);
}

void CameraEngine::deliverPicture(uint8_t* rgb, int width, int height) {
    frameCallback_.call([&](FrameCallback cb, void* user) { cb(rgb, user); });
    Marks::hook(&marks_, rgb, width, height);
}

void CameraEngine::requestSnapshot(std::string path) {
    std::lock_guard g(stateLock_);
    snapshotPath_ = std::move(path);
    // The path is stored before the flag is raised, and pendingSnapshot copies it under the same
    // lock.
    snapshotRequested_.store(true, std::memory_order_release);
}

bool CameraEngine::pendingSnapshot(std::string& path) const {
    // When no snapshot is requested, the check returns without taking the lock.
    if (!snapshotRequested_.load(std::memory_order_acquire)) return false;
    std::lock_guard g(stateLock_);
    path = snapshotPath_;
    return true;
}

void CameraEngine::clearSnapshot(const std::string& written) {
    std::lock_guard g(stateLock_);
    // The flag drops only when the path just written is still the requested one. A new path
    // requested during the write stays pending.
    if (snapshotPath_ == written) snapshotRequested_.store(false, std::memory_order_release);
}

int CameraEngine::liveFrame(uint8_t* raw, CapInfo& frame, QN_FrameInfo& info, const std::function<void()>& underWay) {
    // The stored settings are read fresh for each frame, and the caller's buffer replaces their
    // buffer pointer.
    frame = capture_.get();
    frame.Buffer = raw;
    if (!link_) return QN_STATUS_NOT_OPEN;
    const int status = link_->frameRequest(CaptureSettings::toWire(frame), frame.Buffer, 0, underWay);
    if (status != QN_STATUS_OK) {
        frames_.failed();
        return status;
    }
    info = frames_.fetched(frame, false);
    if (removeNoise()) {
        const CapInfo before = frame;
        correctNoise(frame);
        if (frame.VerticalOffset != before.VerticalOffset || frame.HorizontalOffset != before.HorizontalOffset) {
            // The even offsets go to the camera with the next request.
            capture_.adoptOffsets(before, frame);
        }
    }
    return QN_STATUS_OK;
}

void CameraEngine::deliverLive(const CapInfo& frame, uint8_t* rgb) {
    if (converter_.convertFrame(frame, rgb, processing_)) {
        const BitmapInfoHeader h = BitmapInfoHeader::forStoredCapInfo(frame);
        deliverPicture(rgb, h.width, h.height);
    }
    signalLiveFrame();
}

void CameraEngine::signalLiveFrame() {
    triggerWithPreview_.call([&](TriggerCallback trigger, void* user) {
        uint32_t level = 0;
        // A failed bit read reports level 0, and only bit 0 of the level reaches the callback.
        if (link_->bitOperation(0, level) != device::kLinkOk) level = 0;
        uint32_t word = level & 1;
        trigger(&word, user);
    });
    frameArrive_.call([](FrameArriveCallback arrive, void* user) { arrive(user); });
}

void CameraEngine::convertRawToRgb(const uint8_t* raw, int width, int height, uint8_t* rgb, bool blueFirst) {
    if (converter_.convertRawToRgb(raw, width, height, rgb, blueFirst, processing_)) deliverPicture(rgb, width, height);
}

CameraEngine::Finished CameraEngine::stepControllers(const CapInfo& frame, uint8_t* rgb) {
    Finished done;
    // Nothing is counted when no controller runs, so waitForControllerSteps never waits on idle
    // frames.
    if (!aeRegion_.running() && !aeOneShot_.running() && !awbRegion_.running() && !awbOneShot_.running()) return done;
    {
        std::lock_guard g(stepMutex_);
        ++stepsUnderWay_;
    }
    // The guard decrements the count and wakes waiters on every return below, including the early
    // one.
    struct StepEnd {
        CameraEngine& e;
        ~StepEnd() {
            {
                std::lock_guard g(e.stepMutex_);
                --e.stepsUnderWay_;
            }
            e.stepsDone_.notify_all();
        }
    } stepEnd{*this};
    const BitmapInfoHeader h = BitmapInfoHeader::forStoredCapInfo(frame);
    imaging::RgbFrame picture;
    picture.data = rgb;
    picture.width = uint32_t(h.width);
    picture.height = uint32_t(h.height);
    picture.stride = imaging::rgbRowBytes(h.width);
    picture.size = picture.stride * picture.height;
    CapInfo work = capture_.get();
    // The stored exposure or gain has changed since this frame was taken. Stepping on it would
    // judge settings no longer in use, so the frame is skipped.
    if (work.Exposure != frame.Exposure || std::memcmp(work.Gain, frame.Gain, sizeof work.Gain) != 0) return done;
    const CapInfo before = work;
    if (aeRegion_.running()) done.regionExposure = aeRegion_.step(picture, work).finished;
    if (aeOneShot_.running()) aeOneShot_.step(picture, work);
    if (awbRegion_.running()) done.regionWhiteBalance = awbRegion_.step(picture, work).finished;
    if (awbOneShot_.running()) awbOneShot_.step(picture, work);
    capture_.adoptExposureAndGains(before, work);
    return done;
}

void CameraEngine::waitForControllerSteps() {
    // Controller steps run on the library thread, so waiting there for the count to reach zero
    // would wait on itself.
    if (onLibraryThread()) return;
    std::unique_lock g(stepMutex_);
    stepsDone_.wait(g, [&] { return stepsUnderWay_ == 0; });
}

bool CameraEngine::writeSnapshot(const CapInfo& frame, const uint8_t* rgb, const std::string& path, int32_t width,
                                 int32_t height, const std::function<bool()>& stop) {
    const BitmapInfoHeader src = BitmapInfoHeader::forStoredCapInfo(frame);
    // A width or height of zero or less writes the picture at its stored size.
    if (width <= 0 || height <= 0) {
        width = src.width;
        height = src.height;
    }
    return snapshotWriter_.write(path.c_str(), rgb, src.width, src.height, width, height, stop) ==
           imaging::ScaledBmpWriter::Result::Ok;
}

void CameraEngine::setOverlay(Overlay o) {
    std::lock_guard g(stateLock_);
    overlay_ = std::move(o);
}

CameraEngine::Overlay CameraEngine::overlay() const {
    std::lock_guard g(stateLock_);
    return overlay_;
}

int CameraEngine::initialise(const CapInfo& cap, uint32_t& ordinal, std::unique_ptr<device::Transport> transport,
                             const std::string& serial) {
    try {
        if (!transport) return QN_STATUS_NO_LINK;
        // The link takes ownership of the transport, and a failed allocation is reported as no
        // link as well.
        link_ = std::make_unique<device::DeviceLink>(std::move(transport));
    } catch (const std::bad_alloc&) {
        return QN_STATUS_NO_LINK;
    }
    // On failure link_ stays set, but no buffers are allocated.
    if (const int status = link_->open(ordinal, serial); status != QN_STATUS_OK) return status;
    capture_.apply(cap);
    try {
        // for_overwrite leaves the bytes uninitialised; frames and the mask fill them later.
        raw_ = std::make_unique_for_overwrite<uint8_t[]>(kRawBytes);
        mask_ = std::make_unique_for_overwrite<uint8_t[]>(kRgbBytes);
    } catch (const std::bad_alloc&) {
        // Both buffers are reset, so a half-finished allocation leaves neither behind.
        raw_.reset();
        mask_.reset();
        return QN_STATUS_NULL_HANDLE;
    }
    capture_.setBuffer(raw_.get());
    return QN_STATUS_OK;
}

void CameraEngine::correctNoise(CapInfo& rec) const {
    if (!removeNoise()) return;
    // When no map is available, the frame goes uncorrected.
    if (const auto map = noiseMap_.map()) device::correctNoisePixels(rec, map->data());
}

bool CameraEngine::setRemoveNoise(bool on) {
    // Without a valid noise map the setting keeps its value and false is returned.
    if (!noiseMap_.valid()) return false;
    removeNoise_.store(on, std::memory_order_relaxed);
    return true;
}

int CameraEngine::getRgbData(const CapInfo& cap, uint8_t* rgb) {
    CapInfo rec = CaptureSettings::decimated(cap);
    // Mode and Reserved are cleared, so a plain single frame is requested whatever the caller
    // passed.
    rec.Mode = 0;
    rec.Reserved = 0;
    QN_FrameInfo info;
    const int status = grab(rec, 0, false, info);
    if (status != QN_STATUS_OK) return status;
    FrameLedger::Delivery delivery(frames_, info);
    const CapInfo frame = CaptureSettings::decimated(cap);
    if (converter_.convertFrame(frame, rgb, processing_)) {
        const BitmapInfoHeader h = BitmapInfoHeader::forStoredCapInfo(frame);
        deliverPicture(rgb, h.width, h.height);
    }
    return QN_STATUS_OK;
}

void CameraEngine::setMaskImage(const uint8_t* image, int32_t on) {
    if (mask_) {
        const CapInfo stored = capture_.get();
        // For example, a 640×480 stored size copies 921 600 bytes from image. The copy happens
        // while the converter's hold is in place.
        const std::size_t bytes = std::size_t(stored.Width) * stored.Height * 3;
        auto hold = converter_.hold();
        std::memcpy(mask_.get(), image, bytes);
    }
    // setMask is called even when mask_ was never allocated, and then gets a null mask.
    processing_.setMask(mask_.get(), on);
}

int CameraEngine::grab(CapInfo rec, unsigned timeoutMs, bool external, QN_FrameInfo& info) {
    if (!link_) return QN_STATUS_NOT_OPEN;
    bool triggered = false;
    const auto request = [&] {
        return external ? link_->externalFrameRequest(CaptureSettings::toWire(rec), rec.Buffer, timeoutMs, triggered)
                        : link_->frameRequest(CaptureSettings::toWire(rec), rec.Buffer, timeoutMs);
    };
    int status = request();
    // Without a preview nothing else recovers a lost link (the camera was
    // unplugged and is back): the same camera is taken again, once. Not for
    // the external trigger, whose time-out is no sign of a lost link.
    if ((status == QN_STATUS_TRANSFER_FAILED || status == QN_STATUS_NOT_OPEN) && !external && !preview()) {
        frames_.failed();
        // The first failure is recorded even when the retry succeeds.
        if (link_->reopen() == QN_STATUS_OK) status = request();
    }
    if (status != QN_STATUS_OK) {
        frames_.failed();
        return status;
    }
    info = frames_.fetched(rec, triggered);
    // Noise correction runs only after a successful fetch.
    correctNoise(rec);
    return status;
}

int CameraEngine::getRawData(const CapInfo& cap) {
    CapInfo rec = CaptureSettings::decimated(cap);
    rec.Mode = 0;
    rec.Reserved = 0;
    QN_FrameInfo info;
    const int status = grab(rec, 0, false, info);
    if (status == QN_STATUS_OK) frames_.delivered(info);
    return status;
}

int CameraEngine::getOneFrameByExternal(const CapInfo& cap, unsigned timeoutMs, bool& triggered) {
    CapInfo rec = CaptureSettings::decimated(cap);
    // The external-trigger bit is added to the caller's mode, and its other bits are kept.
    rec.Mode |= QN_MODE_EXTERNAL_TRIGGER;
    QN_FrameInfo info;
    const int status = grab(rec, timeoutMs, true, info);
    // On any failure triggered is false, whatever the frame info holds.
    triggered = status == QN_STATUS_OK && info.Triggered;
    if (status == QN_STATUS_OK) frames_.delivered(info);
    return status;
}

}  // namespace tarn::engine
