/*
 * Shows the live preview, the frozen frame while the session is paused, the overlay picture and
 * the rubber bands of region selections. drawFrame reads the client size from atomics, scales into
 * back_, swaps it with front_ under frameLock_ and queues one repaint. paintEvent draws front_
 * under the same lock, or scales the frozen frame with its own scaler. Mouse presses and releases
 * are mapped to picture coordinates to drive the white-balance and exposure region controllers and
 * the engine's marks. setViewWin and getViewWin convert between frame and client positions through
 * frame offsets shared by all windows.
 */
#include "preview_window.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <array>
#include <cstring>

#include "engine/camera_engine.h"
#include "engine/marks.h"
#include "engine/preview_session.h"

// Resources of a static library are registered by hand (outside any namespace).
static void initPreviewResources() { Q_INIT_RESOURCE(preview); }

namespace tarn::preview {

namespace {

using engine::RegionController;

// Frame offsets of top-level windows, measured while one is not minimised;
// shared by all preview windows of the process.
std::atomic<int> gFrameLeft{0};
std::atomic<int> gFrameTop{0};

constexpr std::array<RegionController, 2> kRegions{RegionController::WhiteBalance, RegionController::Exposure};

}  // namespace

PreviewWindow::PreviewWindow(engine::CameraEngine& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
    initPreviewResources();
    setWindowIcon(QIcon(QStringLiteral(":/preview/preview_window.png")));
    // Each paint covers the whole client with black or a picture, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

PreviewWindow::~PreviewWindow() {
    // Deleted before its host (by its parent): the threads must not outlive it.
    if (session_) session_->stop();
}

// back_ is reallocated only when the client size changes. The swap under frameLock_ means
// paintEvent never draws a half-scaled image. liveScaler_ serves only this path, so the paused
// path never rebuilds its tables.
void PreviewWindow::drawFrame(const uint8_t* rgb, const imaging::BitmapInfoHeader& header) {
    const int32_t w = clientWidth_.load(std::memory_order_relaxed);
    const int32_t h = clientHeight_.load(std::memory_order_relaxed);
    if (!rgb || w <= 0 || h <= 0 || header.width <= 0 || header.height <= 0) return;
    if (back_.width() != w || back_.height() != h) {
        back_ = QImage(w, h, QImage::Format_RGB32);
        if (back_.isNull()) return;
    }
    liveScaler_.scale(rgb, header.width, header.height, back_);
    {
        std::lock_guard g(frameLock_);
        front_.swap(back_);
    }
    // One pending repaint is enough however many frames come meanwhile.
    if (!updatePending_.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is cleared before update(), so a frame arriving after this point queues
                // another repaint.
                updatePending_.store(false);
                update();
            },
            Qt::QueuedConnection);
}

void PreviewWindow::frameFetched() {
    // Nothing is queued when no overlay is shown or a placement is already pending.
    if (!overlayShown_.load(std::memory_order_relaxed) || overlayPending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            overlayPending_.store(false);
            placeOverlay();
        },
        Qt::QueuedConnection);
}

engine::ClientSize PreviewWindow::clientSize() const {
    return {clientWidth_.load(std::memory_order_relaxed), clientHeight_.load(std::memory_order_relaxed)};
}

// Queued so that the mode changes on the window's thread.
void PreviewWindow::regionControllerFinished(RegionController which) {
    QMetaObject::invokeMethod(
        this,
        [this, which] {
            // A selection started again meanwhile keeps its mode.
            if (!controllerRunning(which)) setRegionMode(which, false);
        },
        Qt::QueuedConnection);
}

PreviewWindow::Selection& PreviewWindow::selection(RegionController which) {
    return which == RegionController::WhiteBalance ? whiteBalance_ : exposure_;
}

bool PreviewWindow::controllerRunning(RegionController which) const {
    return which == RegionController::WhiteBalance ? engine_.regionWhiteBalance().running()
                                                   : engine_.regionExposure().running();
}

void PreviewWindow::stopController(RegionController which) {
    if (which == RegionController::WhiteBalance)
        engine_.regionWhiteBalance().stop();
    else
        engine_.regionExposure().stop();
}

bool PreviewWindow::regionMode(RegionController which) const {
    return (which == RegionController::WhiteBalance ? whiteBalance_ : exposure_).mode;
}

// Switching on only sets the mode. Switching off also ends a drag, stops the controller and
// repaints to remove the band.
void PreviewWindow::setRegionMode(RegionController which, bool on) {
    Selection& s = selection(which);
    s.mode = on;
    if (on) return;
    s.drag = false;
    stopController(which);
    update();
}

void PreviewWindow::cancelSelections() {
    for (RegionController which : kRegions) setRegionMode(which, false);
}

void PreviewWindow::runCommand(int command) {
    engine::Marks& marks = engine_.marks();
    switch (command) {
        case kAwb:
            setRegionMode(RegionController::WhiteBalance, !whiteBalance_.mode);
            break;
        case kAe:
            setRegionMode(RegionController::Exposure, !exposure_.mode);
            break;
        case kCursor:
            marks.setCursorMode(!marks.cursorMode());
            break;
        case kCrossLine:
            marks.setCrossMode(!marks.crossMode());
            break;
        default:
            break;
    }
}

// Scales by the capture's size over the window's, without flipping y. Example: client x 100 in a
// 320-wide window showing a 640-wide frame gives 200.
QPoint PreviewWindow::pictureCoordinates(QPoint client) const {
    const imaging::BitmapInfoHeader h = engine_.capture().header();
    return {FrameScaler::sourceIndex(client.x(), h.width, width()),
            FrameScaler::sourceIndex(client.y(), h.height, height())};
}

void PreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool paused = session_ && session_->paused();
    const imaging::BitmapInfoHeader frozen = paused ? session_->frozenHeader() : imaging::BitmapInfoHeader{};
    if (paused && frozen.width > 0 && frozen.height > 0) {
        // Threads are stopped while paused: the kept frame is stable here.
        if (paused_.size() != size()) paused_ = QImage(size(), QImage::Format_RGB32);
        // The frozen frame is scaled again on each paint; pausedScaler_ keeps its tables while the
        // sizes stay the same.
        pausedScaler_.scale(session_->frozenRgb(), frozen.width, frozen.height, paused_);
        if (!paused_.isNull()) painter.drawImage(0, 0, paused_);
    } else {
        std::lock_guard g(frameLock_);
        // Until a frame of the new size comes, the rest of the client is black.
        if (front_.size() != size()) painter.fillRect(rect(), Qt::black);
        if (!front_.isNull()) painter.drawImage(0, 0, front_);
    }
    overlay_.paint(painter);
    for (const Selection* s : {&whiteBalance_, &exposure_}) {
        if (!s->drag) continue;
        const QPoint a = s->press;
        // Both bands end at the shared bandEnd_, the point of the last move.
        const QPoint corners[] = {a, {bandEnd_.x(), a.y()}, bandEnd_, {a.x(), bandEnd_.y()}, a};
        painter.setPen(Qt::black);
        painter.drawPolyline(corners, 5);
    }
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    clientWidth_.store(width(), std::memory_order_relaxed);
    clientHeight_.store(height(), std::memory_order_relaxed);
}

void PreviewWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint client = event->position().toPoint();
    const QPoint picture = pictureCoordinates(client);
    // With both modes on, one press starts both drags. A running controller returns at once,
    // skipping the marks, and leaves any drag already started earlier in this loop.
    for (RegionController which : kRegions) {
        Selection& s = selection(which);
        if (!s.mode) continue;
        if (controllerRunning(which)) {
            // A selection is being worked on: the press is swallowed whole.
            event->accept();
            return;
        }
        s.press = client;
        s.drag = true;
        s.region.x1 = picture.x();
        s.region.y1 = picture.y();
        bandEnd_ = client;
    }
    engine::Marks& marks = engine_.marks();
    // Marks take the press in picture coordinates whether or not a selection started.
    if (marks.cursorMode()) marks.setCursor({picture.x(), picture.y()});
    if (marks.crossMode()) marks.addCrossPoint({picture.x(), picture.y()});
    QWidget::mousePressEvent(event);
}

void PreviewWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint picture = pictureCoordinates(event->position().toPoint());
        for (RegionController which : kRegions) {
            Selection& s = selection(which);
            if (!s.mode || !s.drag) continue;
            // Completes the region with the release point, its first corner coming from the press,
            // and hands it to that selection's controller.
            s.region.x2 = picture.x();
            s.region.y2 = picture.y();
            s.drag = false;
            if (which == RegionController::WhiteBalance)
                engine_.regionWhiteBalance().startRegion(s.region);
            else
                engine_.regionExposure().startRegion(s.region);
            update();
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void PreviewWindow::mouseMoveEvent(QMouseEvent* event) {
    if (whiteBalance_.drag || exposure_.drag) {
        bandEnd_ = event->position().toPoint();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void PreviewWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Without the engine's region menu, the event goes to QWidget as usual.
    if (!engine_.regionMenuEnabled()) return QWidget::contextMenuEvent(event);
    const engine::Marks& marks = engine_.marks();
    struct Item {
        const char* text;
        int command;
        bool checked;
    };
    const Item items[] = {{"AWB", kAwb, whiteBalance_.mode},
                          {"AE", kAe, exposure_.mode},
                          {"CURSOR", kCursor, marks.cursorMode()},
                          {"CROSS LINE", kCrossLine, marks.crossMode()}};
    // No parent: the window may be deleted while the menu is open.
    QMenu menu(tr("Operation"));
    for (const Item& item : items) {
        // Separators go only between items, never before the first.
        if (!menu.isEmpty()) menu.addSeparator();
        QAction* action = menu.addAction(tr(item.text));
        action->setCheckable(true);
        action->setChecked(item.checked);
        const int command = item.command;
        // Connected with this as context, so deleting the window drops the connection; the command
        // is captured per item.
        connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
    }
    menu.exec(event->globalPos());
}

void PreviewWindow::changeEvent(QEvent* event) {
    // The overlay is hidden but kept, and the next placeOverlay() shows it again.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) overlay_.hide();
    QWidget::changeEvent(event);
}

bool PreviewWindow::setViewWin(const ViewWin& view) {
    // Offsets are measured before moving, while the current frame is on screen. The method always
    // returns true.
    if (isWindow() && isVisible() && !isMinimized()) {
        gFrameLeft.store(geometry().x() - frameGeometry().x());
        gFrameTop.store(geometry().y() - frameGeometry().y());
    }
    // A top-level window's position is its frame's, its size the client's.
    move(view.X, view.Y);
    resize(view.Width, view.Height);
    // Stored here as well as in resizeEvent, so drawFrame learns the size without waiting for that
    // event.
    clientWidth_.store(width(), std::memory_order_relaxed);
    clientHeight_.store(height(), std::memory_order_relaxed);
    return true;
}

bool PreviewWindow::getViewWin(ViewWin& view) const {
    if (isWindow()) {
        if (isVisible() && !isMinimized()) {
            gFrameLeft.store(geometry().x() - frameGeometry().x());
            gFrameTop.store(geometry().y() - frameGeometry().y());
        }
        // normalGeometry is the client rectangle of the restored window. Subtracting the frame
        // offsets gives the frame position that setViewWin's move() takes, so a get followed by a
        // set leaves the window in place. An invalid rectangle fails the call.
        const QRect normal = normalGeometry();
        if (!normal.isValid()) return false;
        view.X = normal.x() - gFrameLeft.load();
        view.Y = normal.y() - gFrameTop.load();
    } else {
        view.X = x();
        view.Y = y();
    }
    view.Width = width();
    view.Height = height();
    return true;
}

bool PreviewWindow::resetViewWin() {
    ViewWin normal{};
    if (!getViewWin(normal)) return false;
    // Leaving the maximised state first lets the new size take effect.
    if (isMaximized()) showNormal();
    const imaging::BitmapInfoHeader h = engine_.capture().header();
    // Keeps the position and sizes the client to the capture's width and height, one screen pixel
    // per picture pixel.
    return setViewWin({normal.X, normal.Y, h.width, h.height});
}

// out must hold width() x height() x 3 bytes; the copy always has the window's current size.
void PreviewWindow::previewCopy(uint8_t* out) {
    const int32_t w = width();
    const int32_t h = height();
    const bool paused = session_ && session_->paused();
    const imaging::BitmapInfoHeader frozen = paused ? session_->frozenHeader() : imaging::BitmapInfoHeader{};
    if (paused && frozen.width > 0 && frozen.height > 0) {
        if (paused_.size() != size()) paused_ = QImage(size(), QImage::Format_RGB32);
        pausedScaler_.scale(session_->frozenRgb(), frozen.width, frozen.height, paused_);
        FrameScaler::toPackedBottomUp(paused_, w, h, out);
        return;
    }
    // The last frame shown; just after a resize it has the old size and is
    // scaled once more.
    std::lock_guard g(frameLock_);
    FrameScaler::toPackedBottomUp(front_, w, h, out);
}

void PreviewWindow::showOverlay() {
    const engine::CameraEngine::Overlay o = engine_.overlay();
    overlay_.show(o.file, {o.x, o.y}, o.colourKey, o.on);
    // frameFetched reads this to decide whether to queue placement. When a picture was already
    // loaded, show() keeps it and this stays true.
    overlayShown_.store(overlay_.loaded(), std::memory_order_relaxed);
    update();
}

void PreviewWindow::placeOverlay() {
    if (!overlay_.loaded()) return;
    const engine::CameraEngine::Overlay o = engine_.overlay();
    // The engine's offsets and key are read afresh, so a changed key rebuilds the keyed picture.
    overlay_.place({o.x, o.y}, o.colourKey);
    update();
}

}  // namespace tarn::preview
