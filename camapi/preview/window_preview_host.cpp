#include "window_preview_host.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

#include "engine/camera_engine.h"
#include "engine/library_thread.h"
#include "engine/preview_session.h"

namespace tarn::preview {

namespace {

// Runs f on the window's thread while the window exists; false when it is
// gone. The caller waits for f. Widgets live on the application's thread,
// whose object carries the call (the window may delete itself in f). A
// library thread (a callback) waits through the session's gate, which the
// window's thread closes before it joins that thread.
template <class F>
bool onWindowThread(const QPointer<PreviewWindow>& window, engine::CallGate& gate, F&& f) {
    PreviewWindow* w = window.data();
    if (!w) return false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == w->thread()) {
        f(w);
        return true;
    }
    // Atomic: Qt's hand-back of a blocking queued call is invisible to the
    // thread sanitizer, which then takes this flag for a race.
    std::atomic<bool> ran{false};
    if (engine::onLibraryThread()) {
        const bool done =
            gate.run([app](auto job) { QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection); },
                     [&] {
                         if (!window) return;
                         f(window.data());
                         ran = true;
                     });
        return done && ran;
    }
    QMetaObject::invokeMethod(
        app,
        [&] {
            if (!window) return;
            f(window.data());
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

}  // namespace

WindowPreviewHost::WindowPreviewHost(engine::CameraEngine& engine, PreviewWindow* window)
    : engine_(engine), window_(window), session_(std::make_unique<engine::PreviewSession>(engine, window)) {
    window->attachSession(session_.get());
}

WindowPreviewHost::~WindowPreviewHost() {
    // A window deleted first stopped the session itself.
    onWindowThread(window_, session_->gate(), [this](PreviewWindow* w) {
        session_->stop();
        w->attachSession(nullptr);
        delete w;
    });
}

void WindowPreviewHost::start() {
    onWindowThread(window_, session_->gate(), [this](PreviewWindow* w) {
        session_->start();
        w->showOverlay();
    });
}

int32_t WindowPreviewHost::pause(bool pause) {
    const bool ran = onWindowThread(window_, session_->gate(), [this, pause](PreviewWindow* w) {
        session_->pauseHandler(pause);
        w->update();
    });
    return ran && session_->paused() == pause ? QN_STATUS_OK : QN_STATUS_REFUSED;
}

int32_t WindowPreviewHost::setViewWin(const ViewWin& view) {
    bool ok = false;
    onWindowThread(window_, session_->gate(), [&](PreviewWindow* w) { ok = w->setViewWin(view); });
    return ok ? QN_STATUS_OK : QN_STATUS_REFUSED;
}

int32_t WindowPreviewHost::getViewWin(ViewWin& view) {
    bool ok = false;
    onWindowThread(window_, session_->gate(), [&](PreviewWindow* w) { ok = w->getViewWin(view); });
    return ok ? QN_STATUS_OK : QN_STATUS_REFUSED;
}

int32_t WindowPreviewHost::resetViewWin() {
    bool ok = false;
    onWindowThread(window_, session_->gate(), [&](PreviewWindow* w) { ok = w->resetViewWin(); });
    return ok ? QN_STATUS_OK : QN_STATUS_REFUSED;
}

int32_t WindowPreviewHost::previewData(unsigned char* out) {
    if (!out) return QN_STATUS_NULL_HANDLE;
    const bool ran = onWindowThread(window_, session_->gate(), [out](PreviewWindow* w) { w->previewCopy(out); });
    return ran ? QN_STATUS_OK : QN_STATUS_NULL_HANDLE;
}

void WindowPreviewHost::updateOverlay() {
    onWindowThread(window_, session_->gate(), [](PreviewWindow* w) { w->showOverlay(); });
}

}  // namespace tarn::preview
