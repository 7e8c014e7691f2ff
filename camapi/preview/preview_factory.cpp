#include "preview_factory.h"

#include <QApplication>
#include <QThread>

#include <new>

#include "window_preview_host.h"

namespace tarn::preview {

namespace {

std::unique_ptr<engine::PreviewHost> create(engine::CameraEngine& engine, QWidget* parent, const QString& title,
                                            int x, int y, int width, int height) {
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
    if (QThread::currentThread() == app->thread()) return create(engine, parent, title, x, y, width, height);
    std::unique_ptr<engine::PreviewHost> host;
    QMetaObject::invokeMethod(
        app, [&] { host = create(engine, parent, title, x, y, width, height); }, Qt::BlockingQueuedConnection);
    return host;
}

}  // namespace tarn::preview
