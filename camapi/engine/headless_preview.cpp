#include "engine/headless_preview.h"

#include "engine/camera_engine.h"
#include "imaging/kernels/nearest_scaler.h"

namespace tarn::engine {

HeadlessPreview::HeadlessPreview(CameraEngine& engine, const ViewWin& view)
    : engine_(engine), x_(view.X), y_(view.Y), width_(view.Width), height_(view.Height), session_(engine, this) {
    session_.start();
}

HeadlessPreview::~HeadlessPreview() { session_.stop(); }

int32_t HeadlessPreview::pause(bool pause) {
    session_.pauseHandler(pause);
    return engine_.paused() == pause ? QN_STATUS_OK : QN_STATUS_REFUSED;
}

int32_t HeadlessPreview::setViewWin(const ViewWin& view) {
    if (view.Width < 0 || view.Height < 0) return QN_STATUS_REFUSED;
    x_ = view.X;
    y_ = view.Y;
    width_ = view.Width;
    height_ = view.Height;
    return QN_STATUS_OK;
}

int32_t HeadlessPreview::getViewWin(ViewWin& view) {
    view = {x_.load(), y_.load(), width_.load(), height_.load()};
    return QN_STATUS_OK;
}

int32_t HeadlessPreview::resetViewWin() {
    const auto h = engine_.liveHeader();
    width_ = h.width;
    height_ = h.height;
    return QN_STATUS_OK;
}

ClientSize HeadlessPreview::clientSize() const { return {width_.load(), height_.load()}; }

int32_t HeadlessPreview::previewData(unsigned char* out) {
    const ClientSize size = clientSize();
    if (!out || size.width <= 0 || size.height <= 0) return QN_STATUS_NULL_HANDLE;
    if (engine_.paused()) {
        const auto h = engine_.frozenHeader();
        imaging::scaleNearest(engine_.frozenRgbBuffer(), h.width, h.height, out, size.width, size.height);
        return QN_STATUS_OK;
    }
    // The display thread copies the next frame while it owns the buffer.
    std::unique_lock l(copyMutex_);
    copyTarget_ = out;
    copySize_ = size;
    const bool done = copyDone_.wait_for(l, std::chrono::milliseconds(3000), [this] { return copyTarget_ == nullptr; });
    copyTarget_ = nullptr;
    return done ? QN_STATUS_OK : QN_STATUS_NULL_HANDLE;
}

void HeadlessPreview::drawFrame(const uint8_t* rgb, const imaging::BitmapInfoHeader& header) {
    std::lock_guard g(copyMutex_);
    if (!copyTarget_) return;
    imaging::scaleNearest(rgb, header.width, header.height, copyTarget_, copySize_.width, copySize_.height);
    copyTarget_ = nullptr;
    copyDone_.notify_all();
}

}  // namespace tarn::engine
