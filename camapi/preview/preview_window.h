#pragma once
// The live preview of one camera as a Qt widget: the display thread scales
// each frame into an image that the widget paints; while the engine is
// paused the kept frame is painted instead. The mouse selects regions for
// the region white balance and exposure and places the cursor and cross
// marks, chosen from the "Operation" context menu.
//
// Threads: everything but the PreviewDisplay overrides runs on the window's
// thread. drawFrame runs on the display thread, frameFetched and
// regionControllerFinished on the capture thread; they hand their work over
// by queued calls and never wait for the window's thread.
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/preview_display.h"
#include "frame_scaler.h"
#include "imaging/control/picture_region.h"
#include "overlay_renderer.h"
#include "qn_usb2.h"

namespace tarn::engine {
class CameraEngine;
class PreviewSession;
}  // namespace tarn::engine

namespace tarn::preview {

class PreviewWindow : public QWidget, public engine::PreviewDisplay {
    Q_OBJECT
public:
    // The context menu's commands, numbered like the application's command ids.
    enum Command : int { kAwb = 32899, kAe = 32900, kCursor = 32774, kCrossLine = 32775 };

    PreviewWindow(engine::CameraEngine& engine, QWidget* parent);
    ~PreviewWindow() override;

    // The session that shows its frames here; the window stops it when it
    // is destroyed first (its parent may delete it).
    void attachSession(engine::PreviewSession* session) { session_ = session; }

    // PreviewDisplay
    void drawFrame(const uint8_t* rgb, const imaging::BitmapInfoHeader& header) override;
    void frameFetched() override;
    engine::ClientSize clientSize() const override;
    void regionControllerFinished(engine::RegionController which) override;

    // Both region selections off, their controllers stopped.
    void cancelSelections();
    // A context-menu command: toggles its mode.
    void runCommand(int command);
    bool regionMode(engine::RegionController which) const;
    // Client point to picture column and row (rows from the top).
    QPoint pictureCoordinates(QPoint client) const;

    // Geometry of the preview: position of the window's normal placement,
    // size of its client area. False when the placement is not available.
    bool setViewWin(const ViewWin& view);
    bool getViewWin(ViewWin& view) const;
    bool resetViewWin();

    // The current frame at the client size as a 24-bit bottom-up bitmap
    // body with packed rows of client width x 3 bytes.
    void previewCopy(uint8_t* out);

    // Shows or hides the overlay with the engine's settings.
    void showOverlay();
    const OverlayRenderer& overlay() const { return overlay_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Selection {
        bool mode = false;
        bool drag = false;
        QPoint press;  // client
        imaging::PictureRegion region;
    };

    Selection& selection(engine::RegionController which);
    bool controllerRunning(engine::RegionController which) const;
    void stopController(engine::RegionController which);
    void setRegionMode(engine::RegionController which, bool on);
    void placeOverlay();

    engine::CameraEngine& engine_;
    engine::PreviewSession* session_ = nullptr;  // window thread only

    std::atomic<int32_t> clientWidth_{0};
    std::atomic<int32_t> clientHeight_{0};

    // Display thread only.
    FrameScaler liveScaler_;
    QImage back_;
    // The last frame shown; swapped with back_ under the lock.
    mutable std::mutex frameLock_;
    QImage front_;
    std::atomic<bool> updatePending_{false};
    std::atomic<bool> overlayPending_{false};
    std::atomic<bool> overlayShown_{false};

    // Window thread only.
    FrameScaler pausedScaler_;
    QImage paused_;
    Selection whiteBalance_;
    Selection exposure_;
    QPoint bandEnd_;
    OverlayRenderer overlay_;
};

}  // namespace tarn::preview
