/*
 * Builds the engine's preview host: a PreviewWindow wrapped in a WindowPreviewHost when the
 * process has a QApplication, otherwise a HeadlessPreview. Widgets are made only on the
 * application's thread. A call from another thread is run there through a blocking queued call,
 * and the caller waits for the result. confirm marshals its message box the same way, or writes to
 * stderr when there is no GUI.
 */
#include "preview_factory.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <new>

#include "engine/headless_preview.h"
#include "window_preview_host.h"

namespace tarn::preview {

namespace {

// Title and geometry are set before show() so the window appears where asked, and the host starts
// only once the window is shown. An allocation failure gives null.
std::unique_ptr<engine::PreviewHost> create(engine::CameraEngine& engine, QWidget* parent, const QString& title, int x,
                                            int y, int width, int height) {
    try {
        auto* window = new PreviewWindow(engine, parent);
        auto host = std::make_unique<WindowPreviewHost>(engine, window);
        window->setWindowTitle(title);
        window->setViewWin({x, y, width, height});
        window->show();
        host->start();
        return host;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<engine::PreviewHost> createWindowPreview(engine::CameraEngine& engine, QWidget* parent,
                                                         const QString& title, int x, int y, int width, int height) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    // A blocking queued call from the application's own thread would wait on itself, so that case
    // calls directly.
    if (QThread::currentThread() == app->thread()) return create(engine, parent, title, x, y, width, height);
    std::unique_ptr<engine::PreviewHost> host;
    QMetaObject::invokeMethod(
        app, [&] { host = create(engine, parent, title, x, y, width, height); }, Qt::BlockingQueuedConnection);
    return host;
}

std::unique_ptr<engine::PreviewHost> createPreview(engine::CameraEngine& engine, void* parent, const char* title,
                                                   const ViewWin& view, int32_t& status) {
    status = QN_STATUS_OK;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        auto host = createWindowPreview(engine, static_cast<QWidget*>(parent), QString::fromUtf8(title ? title : ""),
                                        view.X, view.Y, view.Width, view.Height);
        // Any null window host is reported as QN_STATUS_BAD_ARGUMENT.
        if (!host) status = QN_STATUS_BAD_ARGUMENT;
        return host;
    }
    try {
        return std::make_unique<engine::HeadlessPreview>(engine, view);
    } catch (const std::exception&) {
        status = QN_STATUS_NO_PREVIEW;
        return nullptr;
    }
}

void confirm(std::string_view text, std::string_view caption) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        // The views need not be null-terminated, so their lengths bound the printed text.
        std::fprintf(stderr, "tarnapi: %.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                     text.data());
        return;
    }
    const QString t = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QString c = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
    const auto ask = [&] { QMessageBox::warning(nullptr, c, t, QMessageBox::Ok); };
    if (QThread::currentThread() == app->thread())
        ask();
    else
        QMetaObject::invokeMethod(app, ask, Qt::BlockingQueuedConnection);
}

}  // namespace tarn::preview
