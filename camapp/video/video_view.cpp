/*
 * Keeps the library's preview widget, a child of the viewport, lined up with the scroll bars and
 * the document's preview size. Each change of preview size, centring or viewport size ends in
 * updateScrollRanges and, where the picture must move, refreshViewWindow, which hands
 * picturePosition to the camera session. Scrolling itself shifts the viewport's children rather
 * than calling the session again.
 */
#include "video/video_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "camera/camera_session.h"
#include "shell/main_frame.h"
#include "video/video_document.h"

namespace tarn::app {

VideoView::VideoView(MainFrame& frame, CameraSession& camera, VideoDocument& document, QWidget* parent)
    : QAbstractScrollArea(parent), frame_(frame), camera_(camera), document_(document) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The preview paints itself; the view paints around it.
    viewport()->setAutoFillBackground(false);
    // A new preview size changes both the scroll ranges and where the picture sits, so both are
    // redone.
    connect(&document_, &VideoDocument::previewSizeChanged, this, &VideoView::refreshViewWindow);
    updateScrollRanges();
}

QPoint VideoView::scrollPosition() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

// The range is the preview size less the viewport, never below 0. For example, a 1280-wide preview
// in an 800-wide viewport scrolls 0..480; a smaller preview gets range 0, so it cannot scroll. The
// steps are kept at 1 or more for a zero-sized viewport.
void VideoView::updateScrollRanges() {
    const QSize page = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setPageStep(std::max(1, page.width()));
    v->setPageStep(std::max(1, page.height()));
    h->setSingleStep(std::max(1, page.width() / 100));
    v->setSingleStep(std::max(1, page.height() / 100));
    h->setRange(0, std::max(0, document_.previewWidth() - page.width()));
    v->setRange(0, std::max(0, document_.previewHeight() - page.height()));
}

void VideoView::refreshViewWindow() {
    updateScrollRanges();
    viewport()->update();
    const QPoint pos = picturePosition();
    camera_.placePreview(pos.x(), pos.y());
}

void VideoView::setCentred(bool on) {
    if (centred_ == on) return;
    centred_ = on;
    refreshViewWindow();
}

QPoint VideoView::picturePosition() const {
    // Scrolled to (100, 40), the picture's corner sits at (-100, -40).
    if (!centred_) return -scrollPosition();
    // Half the spare room, clamped at 0 so a picture larger than the view starts at the top left.
    // A 1920-wide view with a 1280-wide preview puts it at x = 320.
    const QSize room = viewport()->size();
    return {std::max(0, (room.width() - document_.previewWidth()) / 2),
            std::max(0, (room.height() - document_.previewHeight()) / 2)};
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    // Around the picture: the ordinary background, not a black field; full
    // screen letterboxes on black.
    p.fillRect(viewport()->rect(), centred_ ? QColor(Qt::black) : palette().color(QPalette::Window));
}

void VideoView::keyPressEvent(QKeyEvent* event) {
    // Escape is taken here and never reaches the scroll area, whose default handling of the other
    // keys is kept.
    if (event->key() == Qt::Key_Escape) {
        frame_.toggleFullScreen();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void VideoView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The centred position depends on the viewport size, so the preview must move; uncentred, only
    // the ranges change.
    if (centred_)
        refreshViewWindow();
    else
        updateScrollRanges();
}

void VideoView::scrollContentsBy(int dx, int dy) {
    // Moves the preview widget too, as scrolling a window moves its children.
    viewport()->scroll(dx, dy);
}

}  // namespace tarn::app
