#pragma once
// The preview host of a windowed preview: the session and the window that
// shows it. Every call runs on the window's thread (directly there, else
// through a blocking queued call). The window may be deleted first by its
// parent; the host then refuses what needs it.
#include <QPointer>

#include <memory>

#include "engine/preview_host.h"
#include "preview_window.h"

namespace tarn::engine {
class CameraEngine;
class PreviewSession;
}  // namespace tarn::engine

namespace tarn::preview {

class WindowPreviewHost final : public engine::PreviewHost {
public:
    // Makes the session with window as its display; nothing starts yet.
    WindowPreviewHost(engine::CameraEngine& engine, PreviewWindow* window);
    // Stops the session, then deletes the window.
    ~WindowPreviewHost() override;
    WindowPreviewHost(const WindowPreviewHost&) = delete;
    WindowPreviewHost& operator=(const WindowPreviewHost&) = delete;

    // Starts the threads and shows the engine's overlay (the window's
    // creation, after its geometry is set).
    void start();

    engine::PreviewSession& session() override { return *session_; }
    int32_t pause(bool pause) override;
    int32_t setViewWin(const ViewWin& view) override;
    int32_t getViewWin(ViewWin& view) override;
    int32_t resetViewWin() override;
    int32_t previewData(unsigned char* out) override;
    void updateOverlay() override;

    // Null once the window is gone.
    PreviewWindow* window() const { return window_.data(); }

private:
    engine::CameraEngine& engine_;
    QPointer<PreviewWindow> window_;
    std::unique_ptr<engine::PreviewSession> session_;
};

}  // namespace tarn::preview
