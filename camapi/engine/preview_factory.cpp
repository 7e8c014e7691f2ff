/*
 * Preview creation always builds a headless preview here. Any exception from construction becomes
 * QN_STATUS_NO_PREVIEW and a null result. confirm shows a blocking warning box when a QApplication
 * exists and writes to stderr otherwise.
 */
#include "preview_factory.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <cstdio>

#include "camera_engine.h"
#include "headless_preview.h"

namespace tarn::engine {

namespace {

QApplication* guiApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Runs f on the GUI thread and waits for it.
template <typename F>
void onGuiThread(F&& f) {
    QApplication* app = guiApplication();
    // Called directly on the GUI thread, since a blocking queued call from that thread would wait
    // on itself.
    if (QThread::currentThread() == app->thread())
        f();
    else
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

}  // namespace

std::unique_ptr<PreviewHost> createPreview(CameraEngine& engine, void* /*parent*/, const char* /*title*/,
                                           const ViewWin& view, int32_t& status) {
    try {
        status = QN_STATUS_OK;
        return std::make_unique<HeadlessPreview>(engine, view);
    } catch (const std::exception&) {
        status = QN_STATUS_NO_PREVIEW;
        return nullptr;
    }
}

void confirm(std::string_view text, std::string_view caption) {
    if (!guiApplication()) {
        // The precision form prints string_views, which need not end in a null.
        std::fprintf(stderr, "tarnapi: %.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                     text.data());
        return;
    }
    const QString t = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QString c = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
    // Capturing by reference holds because onGuiThread returns only after the box is closed.
    onGuiThread([&] { QMessageBox::warning(nullptr, c, t, QMessageBox::Ok); });
}

}  // namespace tarn::engine
