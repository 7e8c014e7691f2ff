#include "camera_engine.h"

#include <cstring>
#include <new>

#include "noise_correction.h"

namespace tarn::engine {

CapInfo decimated(const CapInfo& cap) {
    CapInfo c = cap;
    const uint32_t f = device::decimationFactor(c.Control);
    c.Width /= f;
    c.Height /= f;
    return c;
}

bool frameSizeAcceptable(const CapInfo& cap) {
    const CapInfo c = decimated(cap);
    const uint64_t bytes = uint64_t(c.Width) * c.Height;
    return bytes >= 1 && bytes <= QN_MAX_RAW_BYTES;
}

device::WireCapInfo toWire(const CapInfo& cap) {
    device::WireCapInfo w;
    w.buffer = 0;  // a host address means nothing to the camera
    w.height = cap.Height;
    w.width = cap.Width;
    w.horizontalOffset = cap.HorizontalOffset;
    w.verticalOffset = cap.VerticalOffset;
    w.exposure = cap.Exposure;
    w.gain = {cap.Gain[0], cap.Gain[1], cap.Gain[2]};
    w.control = cap.Control;
    w.mode = cap.Mode;
    w.reserved = cap.Reserved;
    return w;
}

CameraEngine::CameraEngine() = default;

CameraEngine::~CameraEngine() { destroyPreview(); }

void CameraEngine::setPreview(std::unique_ptr<PreviewHost> host) {
    preview_ = std::move(host);
    previewRunning_.store(preview_ != nullptr, std::memory_order_release);
}

void CameraEngine::destroyPreview() {
    preview_.reset();
    previewRunning_.store(false, std::memory_order_release);
}

BitmapInfoHeader CameraEngine::frozenHeader() const {
    std::lock_guard g(stateLock_);
    return frozenHeader_;
}

void CameraEngine::setFrozenHeader(const BitmapInfoHeader& h) {
    std::lock_guard g(stateLock_);
    frozenHeader_ = h;
}

void CameraEngine::setFrameArriveCallback(FrameArriveCallback cb, void* user) {
    std::lock_guard g(stateLock_);
    frameArrive_ = cb;
    frameArriveUser_ = user;
}

void CameraEngine::setTriggerWithPreviewCallback(TriggerCallback cb, void* user) {
    std::lock_guard g(stateLock_);
    triggerWithPreview_ = cb;
    triggerWithPreviewUser_ = user;
}

std::pair<FrameArriveCallback, void*> CameraEngine::frameArriveCallback() const {
    std::lock_guard g(stateLock_);
    return {frameArrive_, frameArriveUser_};
}

std::pair<TriggerCallback, void*> CameraEngine::triggerWithPreviewCallback() const {
    std::lock_guard g(stateLock_);
    return {triggerWithPreview_, triggerWithPreviewUser_};
}

void CameraEngine::requestSnapshot(std::string path) {
    std::lock_guard g(stateLock_);
    snapshotPath_ = std::move(path);
    snapshotRequested_.store(true, std::memory_order_release);
}

bool CameraEngine::pendingSnapshot(std::string& path) const {
    if (!snapshotRequested_.load(std::memory_order_acquire)) return false;
    std::lock_guard g(stateLock_);
    path = snapshotPath_;
    return true;
}

void CameraEngine::clearSnapshot() { snapshotRequested_.store(false, std::memory_order_release); }

void CameraEngine::setOverlay(Overlay o) {
    std::lock_guard g(stateLock_);
    overlay_ = std::move(o);
}

CameraEngine::Overlay CameraEngine::overlay() const {
    std::lock_guard g(stateLock_);
    return overlay_;
}

int CameraEngine::initialise(const CapInfo& cap, uint32_t& ordinal, std::unique_ptr<device::Transport> transport) {
    try {
        if (!transport) return QN_STATUS_NO_LINK;
        link_ = std::make_unique<device::DeviceLink>(std::move(transport));
    } catch (const std::bad_alloc&) {
        return QN_STATUS_NO_LINK;
    }
    if (const int status = link_->open(ordinal); status != QN_STATUS_OK) return status;
    applyCapInfo(cap);
    try {
        raw_ = std::make_unique_for_overwrite<uint8_t[]>(kRawBytes);
        rgb_ = std::make_unique_for_overwrite<uint8_t[]>(kRgbBytes);
        frozenRgb_ = std::make_unique_for_overwrite<uint8_t[]>(kRgbBytes);
        mask_ = std::make_unique_for_overwrite<uint8_t[]>(kRgbBytes);
    } catch (const std::bad_alloc&) {
        raw_.reset();
        rgb_.reset();
        frozenRgb_.reset();
        mask_.reset();
        return QN_STATUS_NULL_HANDLE;
    }
    std::lock_guard g(capLock_);
    cap_.Buffer = raw_.get();
    return QN_STATUS_OK;
}

void CameraEngine::applyCapInfo(const CapInfo& cap) {
    CapInfo copy = decimated(cap);
    copy.Mode = 0;
    copy.Reserved = 0;
    std::lock_guard g(capLock_);
    copy.Buffer = cap_.Buffer;
    cap_ = copy;
    liveHeader_ = BitmapInfoHeader::forStoredCapInfo(cap_);
}

CapInfo CameraEngine::capInfo() const {
    std::lock_guard g(capLock_);
    return cap_;
}

BitmapInfoHeader CameraEngine::liveHeader() const {
    std::lock_guard g(capLock_);
    return liveHeader_;
}

void CameraEngine::correctNoise(CapInfo& rec) const {
    if (!removeNoise()) return;
    if (const auto map = noiseMap_.map()) correctNoisePixels(rec, map->data());
}

bool CameraEngine::setRemoveNoise(bool on) {
    if (!noiseMap_.valid()) return false;
    removeNoise_.store(on, std::memory_order_relaxed);
    return true;
}

int CameraEngine::getRgbData(const CapInfo& cap, uint8_t* rgb) {
    const int status = getRawData(cap);
    if (status != QN_STATUS_OK) return status;
    return converter_.convertFrame(decimated(cap), rgb, processing_);
}

void CameraEngine::setMaskImage(const uint8_t* image, int32_t on) {
    if (mask_) {
        const CapInfo stored = capInfo();
        const std::size_t bytes = std::size_t(stored.Width) * stored.Height * 3;
        auto hold = converter_.hold();
        std::memcpy(mask_.get(), image, bytes);
    }
    processing_.setMask(mask_.get(), on);
}

int CameraEngine::getRawData(const CapInfo& cap) {
    if (!link_) return QN_STATUS_NOT_OPEN;
    CapInfo rec = decimated(cap);
    rec.Mode = 0;
    rec.Reserved = 0;
    const int status = link_->frameRequest(toWire(rec), rec.Buffer, 0);
    if (status == QN_STATUS_OK) correctNoise(rec);
    return status;
}

int CameraEngine::getOneFrameByExternal(const CapInfo& cap, unsigned timeoutMs, bool& triggered) {
    triggered = false;
    if (!link_) return QN_STATUS_NOT_OPEN;
    CapInfo rec = decimated(cap);
    rec.Mode |= QN_MODE_EXTERNAL_TRIGGER;
    const int status = link_->externalFrameRequest(toWire(rec), rec.Buffer, timeoutMs, triggered);
    if (status == QN_STATUS_OK) correctNoise(rec);
    return status;
}

}  // namespace tarn::engine
