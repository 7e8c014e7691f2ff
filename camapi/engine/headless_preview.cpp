/*
 * Keeps the latest live frame so a program without a GUI can still copy the preview. The session's
 * display thread calls drawFrame, which copies each frame into shown_ under shownMutex_.
 * previewData scales that copy to the rectangle's size, or scales the session's frozen copy while
 * paused. The geometry calls only change the atomic rectangle, which clientSize also reports for
 * snapshots. Construction starts the session and destruction stops it.
 */
#include "engine/headless_preview.h"

#include <cstring>

#include "engine/camera_engine.h"
#include "imaging/kernels/nearest_scaler.h"
#include "imaging/kernels/rgb_layout.h"

namespace tarn::engine {

HeadlessPreview::HeadlessPreview(CameraEngine& engine, const ViewWin& view)
    : engine_(engine),
      x_(view.X),
      y_(view.Y),
      width_(view.Width),
      height_(view.Height),
      shown_(std::make_unique_for_overwrite<uint8_t[]>(CameraEngine::kRgbBytes)),
      session_(engine, this) {
    session_.start();
}

HeadlessPreview::~HeadlessPreview() { session_.stop(); }

int32_t HeadlessPreview::pause(bool pause) {
    session_.pauseHandler(pause);
    // pauseHandler does nothing when the state already matches, so pausing twice still reports OK.
    return session_.paused() == pause ? QN_STATUS_OK : QN_STATUS_REFUSED;
}

int32_t HeadlessPreview::setViewWin(const ViewWin& view) {
    // A zero size is accepted, but previewData then refuses to copy until a positive size is set.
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
    const auto h = engine_.capture().header();
    // Only the size follows the capture header; the position stays as last set.
    width_ = h.width;
    height_ = h.height;
    return QN_STATUS_OK;
}

ClientSize HeadlessPreview::clientSize() const { return {width_.load(), height_.load()}; }

int32_t HeadlessPreview::previewData(unsigned char* out) {
    const ClientSize size = clientSize();
    if (!out || size.width <= 0 || size.height <= 0) return QN_STATUS_NULL_HANDLE;
    if (session_.paused()) {
        const auto h = session_.frozenHeader();
        imaging::scaleNearest(session_.frozenRgb(), h.width, h.height, out, size.width, size.height);
        return QN_STATUS_OK;
    }
    // The frame shown last, at once: waiting for the next one would wait for
    // the display thread, which may be waiting for the caller's callback.
    std::lock_guard g(shownMutex_);
    // Before the first frame arrives, the caller gets a black picture of the client size.
    if (shownHeader_.width <= 0 || shownHeader_.height <= 0) {
        std::memset(out, 0, imaging::rgbBufferBytes(size.width, size.height));
        return QN_STATUS_OK;
    }
    imaging::scaleNearest(shown_.get(), shownHeader_.width, shownHeader_.height, out, size.width, size.height);
    return QN_STATUS_OK;
}

void HeadlessPreview::drawFrame(const uint8_t* rgb, const imaging::BitmapInfoHeader& header) {
    const std::size_t bytes = imaging::rgbBufferBytes(header.width, header.height);
    // A frame too large for the buffer is dropped, leaving the previous one shown.
    if (bytes > CameraEngine::kRgbBytes) return;
    std::lock_guard g(shownMutex_);
    std::memcpy(shown_.get(), rgb, bytes);
    shownHeader_ = header;
}

}  // namespace tarn::engine
