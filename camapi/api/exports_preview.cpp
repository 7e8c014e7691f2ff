// Exports of the live preview: start, stop, pause, geometry, frames and
// callbacks of the running pipeline, snapshots, noise detection.
#include <cstdio>
#include <cstring>
#include <span>

#include "api/engine_handle.h"
#include "engine/camera_engine.h"
#include "engine/headless_preview.h"
#include "engine/library_thread.h"
#include "imaging/bitmap/bmp_file.h"
#include "imaging/kernels/rgb_layout.h"
#include "preview/overlay_renderer.h"
#include "preview/preview_factory.h"
#include "qn_usb2.h"

using tarn::engine::CameraEngine;
using tarn::engine::fromHandle;

extern "C" {

// There are three cases. Called from a library thread while a preview exists, it does nothing.
// Otherwise an existing preview is only unpaused. With no preview, a new one is built. style and
// id are ignored.
int32_t QN_Usb2Start(CameraHandle handle, const char* title, uint32_t /*style*/, int32_t x, int32_t y, int32_t width,
                     int32_t height, void* parent, uint32_t /*id*/, int32_t capturePriority, int32_t displayPriority) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    CameraEngine& e = *engine;
    // From a callback the preview runs unpaused already.
    if (e.preview() && tarn::engine::onLibraryThread()) return QN_STATUS_OK;
    // An existing preview is resumed rather than rebuilt, so Start also serves as unpause.
    // QN_Usb2Pause refuses calls from a library thread, which is why the check above returns
    // first.
    if (e.preview()) return QN_Usb2Pause(handle, 0);
    if (!e.rawBuffer()) return QN_STATUS_NOT_OPEN;  // a half-built engine has nothing to show
    e.setThreadPriorities(capturePriority, displayPriority);
    e.frames().restart();
    // A -1 in either width or height takes both from the capture header. For example, width 640
    // and height -1 with a 1280x960 header gives 1280x960, so the given 640 is dropped too.
    if (width == -1 || height == -1) {
        const auto h = e.capture().header();
        width = h.width;
        height = h.height;
    }
    int32_t status = QN_STATUS_OK;
    e.previewStarting();
    // A null title is passed as an empty string. createPreview reports its failure reason through
    // status.
    auto host = tarn::preview::createPreview(e, parent, title ? title : "", ViewWin{x, y, width, height}, status);
    // On failure destroyPreview undoes what previewStarting began, and the status set by
    // createPreview is returned.
    if (!host) {
        e.destroyPreview();
        return status;
    }
    e.setPreview(std::move(host));
    return QN_STATUS_OK;
}

int32_t QN_Usb2Stop(CameraHandle handle) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // A callback would wait for its own thread to end.
    if (tarn::engine::onLibraryThread()) return QN_STATUS_REFUSED;
    CameraEngine& e = *engine;
    if (!e.preview()) return QN_STATUS_NO_PREVIEW;
    e.destroyPreview();
    return QN_STATUS_OK;
}

int32_t QN_Usb2Pause(CameraHandle handle, int32_t pause) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Refused from a library thread, for the same reason as Stop.
    if (tarn::engine::onLibraryThread()) return QN_STATUS_REFUSED;
    auto* preview = engine->preview();
    if (!preview) return QN_STATUS_NO_PREVIEW;
    // Any nonzero pause pauses and 0 resumes. The preview's own status is returned unchanged.
    return preview->pause(pause != 0);
}

int32_t QN_Usb2SetViewWin(CameraHandle handle, const ViewWin* view) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    if (!view) return QN_STATUS_NO_LINK;
    auto* preview = engine->preview();
    if (!preview) return QN_STATUS_NO_PREVIEW;
    // Zero width or height passes; only negative values are refused, and only once a preview
    // exists.
    if (view->Width < 0 || view->Height < 0) return QN_STATUS_BAD_ARGUMENT;
    preview->setViewWin(*view);
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetViewWin(CameraHandle handle, ViewWin* view) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    auto* preview = engine->preview();
    if (!preview) return QN_STATUS_NO_PREVIEW;
    if (!view) return QN_STATUS_NO_LINK;
    // The result is the preview's own status.
    return preview->getViewWin(*view);
}

int32_t QN_Usb2ResetViewWin(CameraHandle handle) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    auto* preview = engine->preview();
    if (!preview) return QN_STATUS_NO_PREVIEW;
    return preview->resetViewWin();
}

int32_t QN_Usb2GetFrameRate(CameraHandle handle, float* rate) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    CameraEngine& e = *engine;
    // Still there while a stop waits for the last callback.
    if (!e.previewRunning()) return QN_STATUS_NO_PREVIEW;
    if (!rate) return QN_STATUS_BAD_ARGUMENT;
    *rate = e.frameRate();
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetPausedRgbData(CameraHandle handle, unsigned char* rgb) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine || !rgb) return QN_STATUS_NULL_HANDLE;
    auto* preview = engine->preview();
    if (!preview) return QN_STATUS_NO_PREVIEW;
    const auto& session = preview->session();
    // A frozen picture exists only while the session is paused.
    if (!session.paused()) return QN_STATUS_NOT_PAUSED;
    const auto h = session.frozenHeader();
    // Copies rgbBufferBytes of the frozen header's width and height, so the caller's buffer must
    // hold at least that many bytes.
    std::memcpy(rgb, session.frozenRgb(), tarn::imaging::rgbBufferBytes(h.width, h.height));
    return QN_STATUS_OK;
}

int32_t QN_Usb2SavePausedFrameAsBmp(CameraHandle handle, const char* path) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    auto* preview = engine->preview();
    if (!preview) return QN_STATUS_NO_PREVIEW;
    const auto& session = preview->session();
    if (!session.paused()) return QN_STATUS_NOT_PAUSED;
    const auto h = session.frozenHeader();
    const std::span<const uint8_t> pixels(session.frozenRgb(), tarn::imaging::rgbBufferBytes(h.width, h.height));
    // Any result from BmpFile other than Ok is reported as QN_STATUS_NULL_HANDLE.
    return tarn::imaging::BmpFile::writePacked(path, h, pixels) == tarn::imaging::BmpFile::WriteResult::Ok
               ? QN_STATUS_OK
               : QN_STATUS_NULL_HANDLE;
}

int32_t QN_Usb2SavePreviewAsBmp(CameraHandle handle, const char* path) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // A null or empty path is refused before anything is requested.
    if (!path || !*path) return QN_STATUS_BAD_ARGUMENT;
    CameraEngine& e = *engine;
    // A preview too large for a BMP file is refused here rather than never written.
    ViewWin view{};
    // The size check applies only when a preview exists and reports a positive view. Otherwise the
    // request goes ahead unchecked.
    if (auto* preview = e.preview(); preview && preview->getViewWin(view) == QN_STATUS_OK && view.Width > 0 &&
                                     view.Height > 0 && !tarn::imaging::ScaledBmpWriter::fits(view.Width, view.Height))
        return QN_STATUS_BAD_ARGUMENT;
    // The call reports OK once the snapshot is requested. Nothing of what requestSnapshot later
    // does with the path reaches this status.
    e.requestSnapshot(path);
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetPreviewData(CameraHandle handle, unsigned char* rgb) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    auto* preview = engine->preview();
    if (!preview || !rgb) return QN_STATUS_NULL_HANDLE;
    return preview->previewData(rgb);
}

int32_t QN_Usb2SetOverlay(CameraHandle handle, const char* file, int32_t x, int32_t y, uint32_t colour_key,
                          int32_t enable) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // A picture to show is checked here, where the caller learns of it, and
    // one too large for any overlay is never read.
    if (enable != 0) {
        if (!file || !*file) return QN_STATUS_BAD_ARGUMENT;
        switch (tarn::preview::OverlayRenderer::check(file)) {
            case tarn::preview::OverlayRenderer::FileCheck::TooLarge:
                return QN_STATUS_BAD_ARGUMENT;
            case tarn::preview::OverlayRenderer::FileCheck::Unreadable:
                return QN_STATUS_NULL_HANDLE;
            case tarn::preview::OverlayRenderer::FileCheck::Drawable:
                break;
        }
    }
    CameraEngine& e = *engine;
    // The settings are stored even when disabling, with a null file kept as an empty string. With
    // no preview they are only stored; a running preview is told to pick them up.
    e.setOverlay({enable != 0, x, y, file ? file : "", colour_key});
    if (auto* preview = e.preview()) preview->updateOverlay();
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetFrameArriveCallBack(CameraHandle handle, FrameArriveCallback callback, void* user) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Stored on the engine as given; a null callback is not refused here.
    engine->setFrameArriveCallback(callback, user);
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetOutTriggerCallBackWithPreview(CameraHandle handle, TriggerCallback callback, void* user) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    engine->setTriggerWithPreviewCallback(callback, user);
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetFrameInfo(CameraHandle handle, QN_FrameInfo* info) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // StructSize must be at least this build's record size, so a smaller record from a caller is
    // refused.
    if (!info || info->StructSize < sizeof(QN_FrameInfo)) return QN_STATUS_BAD_ARGUMENT;
    QN_FrameInfo found;
    // With no frame information available, the call reports QN_STATUS_REFUSED and leaves the
    // caller's record untouched.
    if (!engine->frames().info(found)) return QN_STATUS_REFUSED;
    // A later version's larger record keeps its own size and its newer fields.
    found.StructSize = info->StructSize;
    *info = found;
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetStatistics(CameraHandle handle, int32_t enable) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    engine->statistics().setEnabled(enable != 0);
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetFrameStats(CameraHandle handle, QN_FrameStats* stats) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Same size rule as QN_Usb2GetFrameInfo: a smaller record is refused, and a larger one keeps
    // its own size.
    if (!stats || stats->StructSize < sizeof(QN_FrameStats)) return QN_STATUS_BAD_ARGUMENT;
    QN_FrameStats found;
    if (!engine->statistics().get(found)) return QN_STATUS_REFUSED;
    found.StructSize = stats->StructSize;
    *stats = found;
    return QN_STATUS_OK;
}

int32_t QN_Usb2DetectNoisePixel(CameraHandle handle) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    CameraEngine& e = *engine;
    // The capture thread exists only while a preview runs unpaused.
    if (!e.preview() || e.preview()->session().paused()) return QN_STATUS_REFUSED;
    // The stored settings are read once and used for every raw request that detect makes.
    const CapInfo stored = e.capture().get();
    auto* link = e.link();
    // detect drives the raw reads through the first lambda, which uses link and stored by
    // reference while detect runs. Timeout 0 selects the link's default response time-out. The
    // second lambda shows detect's messages through the preview's confirm.
    return e.noiseMap().detect(
        stored,
        [&](std::span<uint8_t> dst) {
            // A plain raw frame: the repair would hide the pixels being looked for.
            return int32_t(link->frameRequest(tarn::engine::CaptureSettings::toWire(stored), dst.data(), 0));
        },
        [](std::string_view text, std::string_view caption) { tarn::preview::confirm(text, caption); });
}

}  // extern "C"
