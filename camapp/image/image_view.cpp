/*
 * A scroll area showing the document's picture at its zoom, with a pan tool and a freehand
 * selection outlined by animated marching ants. pictureChanged converts the picture once into a
 * display image, recomputes the zoomed size, asks the frame to fit it and keeps the scroll
 * position proportional. paintEvent re-renders the visible part into a viewport-sized cache only
 * when it is stale, then draws the decoration and outline on top. Mouse events feed the document's
 * points, and release starts the ants timer when the document finishes a selection.
 */
#include "image/image_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

#include "image/image_document.h"
#include "image/picture/picture.h"

namespace tarn::app {

// The grey of the diagonal hatch behind and around the picture.
const QColor ImageView::kHatchColour(191, 191, 191);

// Mouse tracking lets the readout follow the pointer without a button held. The opaque attribute
// holds because paintEvent covers every exposed pixel from the cache. The closing pictureChanged
// call shows a picture the document already holds.
ImageView::ImageView(ImageDocument& document, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(document), ants_(new QTimer(this)) {
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    ants_->setInterval(kAntsMs);
    connect(ants_, &QTimer::timeout, this, &ImageView::advanceAnts);
    connect(&doc_, &ImageDocument::pictureChanged, this, &ImageView::pictureChanged);
    pictureChanged();
}

ImageView::~ImageView() { ants_->stop(); }

QPoint ImageView::scrollPosition() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

void ImageView::setScrollPosition(QPoint p) {
    horizontalScrollBar()->setValue(p.x());
    verticalScrollBar()->setValue(p.y());
}

bool ImageView::antsRunning() const { return ants_->isActive(); }

// Any change of content or scroll position marks the cache stale, and the next paint renders it
// again.
void ImageView::invalidate() {
    cacheValid_ = false;
    viewport()->update();
}

// Ranges are the zoomed size minus the viewport, never negative: a 1000-pixel-wide picture in a
// 400-pixel viewport scrolls 0..600, with page step 400 and single step 40.
void ImageView::updateRanges() {
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, total_.width() - vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, total_.height() - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setSingleStep(std::max(1, vp.width() / 10));
    verticalScrollBar()->setSingleStep(std::max(1, vp.height() / 10));
}

void ImageView::pictureChanged() {
    auto pic = doc_.picture();
    // Forgetting shown_ makes a later picture convert anew, even if the same one returns.
    if (!pic || !pic->isValid()) {
        display_ = QImage();
        shown_.reset();
        invalidate();
        return;
    }
    // A zoom step keeps the picture: only a new picture is converted again
    // (at 8000 x 6000 that costs far more than drawing the visible part).
    if (pic != shown_ || display_.isNull()) {
        // Premultiplied ARGB only when the picture has alpha, plain RGB32 otherwise.
        display_ = doc_.toImage().convertToFormat(pic->hasAlpha() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
        shown_ = pic;
    }

    const QSize oldTotal = total_;
    const QPoint oldPos = scrollPosition();
    const float z = doc_.zoom();
    total_ = QSize(int(pic->width() * z), int(pic->height() * z));
    // Tell the frame first, so the viewport has its new size when the
    // positions are chosen.
    Q_EMIT fitRequested(total_);
    updateRanges();
    // The scroll position keeps its fraction of the total: 300 of 1000, zoomed to 2000, becomes
    // 600. An axis that now fits the viewport goes to 0. The 64-bit product avoids overflow, and
    // the first picture (old size zero) is skipped so nothing is divided by zero.
    if (oldTotal.width() > 0 && oldTotal.height() > 0) {
        const QSize vp = viewport()->size();
        const int x =
            total_.width() > vp.width() ? int(std::int64_t(total_.width()) * oldPos.x() / oldTotal.width()) : 0;
        const int y =
            total_.height() > vp.height() ? int(std::int64_t(total_.height()) * oldPos.y() / oldTotal.height()) : 0;
        setScrollPosition({x, y});
    }
    // Without a selection, leftover points and the ants are dropped.
    if (!pic->hasSelection()) {
        ants_->stop();
        doc_.clearPoints();
    }
    invalidate();
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
    // paintEvent's size check would also force a new render; the flag makes it explicit.
    cacheValid_ = false;
}

void ImageView::scrollContentsBy(int, int) { invalidate(); }

// The hatch area is at least the target's size, so the whole target is hatched and the picture is
// drawn over it.
void ImageView::render(QImage& target, QPoint scroll) const {
    QPainter p(&target);
    p.fillRect(target.rect(), palette().color(QPalette::Window));
    // The hatch moves with the picture: its origin is the picture's origin
    // modulo 8 (C++'s remainder keeps the sign, as the hatch needs).
    p.setBrushOrigin(-scroll.x() % 8, -scroll.y() % 8);
    const QRect area(QPoint(0, 0), target.size().expandedTo(total_ - QSize(scroll.x(), scroll.y())));
    p.fillRect(area, QBrush(kHatchColour, Qt::DiagCrossPattern));
    if (display_.isNull()) return;
    const double z = doc_.zoom();
    // Only the picture's visible part is scaled (nearest pixel).
    const int x0 = std::max(0, int(std::floor(scroll.x() / z)));
    const int y0 = std::max(0, int(std::floor(scroll.y() / z)));
    const int x1 = std::min(display_.width(), int(std::ceil((scroll.x() + target.width()) / z)));
    const int y1 = std::min(display_.height(), int(std::ceil((scroll.y() + target.height()) / z)));
    if (x1 <= x0 || y1 <= y0) return;
    const QRectF dest(x0 * z - scroll.x(), y0 * z - scroll.y(), (x1 - x0) * z, (y1 - y0) * z);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // At zoom 1 the source rectangle is copied unscaled.
    if (z == 1.0)
        p.drawImage(QPoint(int(dest.x()), int(dest.y())), display_, QRect(x0, y0, x1 - x0, y1 - y0));
    else
        p.drawImage(dest, display_, QRectF(x0, y0, x1 - x0, y1 - y0));
}

void ImageView::paintEvent(QPaintEvent* event) {
    const QSize vp = viewport()->size();
    // A stale cache or a new viewport size re-renders the whole viewport; renders_ counts these
    // renders. Otherwise only the exposed rectangle is copied from the cache.
    if (!cacheValid_ || cache_.size() != vp) {
        if (cache_.size() != vp) cache_ = QImage(vp, QImage::Format_RGB32);
        render(cache_, scrollPosition());
        cacheValid_ = true;
        ++renders_;
    }
    QPainter p(viewport());
    const QRect r = event->rect();
    p.drawImage(r.topLeft(), cache_, r);
    if (decoration_ && doc_.hasPicture()) {
        p.save();
        // The decoration draws in picture pixels: it is shifted by the scroll, then scaled by the
        // zoom.
        p.translate(-scrollPosition());
        p.scale(doc_.zoom(), doc_.zoom());
        decoration_(p);
        p.restore();
    }
    drawOutline(p);
}

// An empty function turns the decoration off, since paintEvent tests it before calling.
void ImageView::setDecoration(std::function<void(QPainter&)> draw) {
    decoration_ = std::move(draw);
    viewport()->update();
}

QPoint ImageView::toPicture(QPoint pos) const {
    const float z = doc_.zoom();
    const QPoint s = scrollPosition();
    // The conversion truncates: viewport x 7 with no scroll at zoom 2 gives pixel 3. Sums between
    // -1 and 0 also truncate to 0, which is why readoutAt tests the unscaled sum for a negative
    // value.
    return {int(float(pos.x() + s.x()) / z), int(float(pos.y() + s.y()) / z)};
}

QString ImageView::readoutAt(QPoint pos) const {
    auto pic = doc_.picture();
    if (!pic || !pic->isValid()) return {};
    const QPoint pt = toPicture(pos);
    // A single space marks a point off the picture; mouseMoveEvent tests for it to tell inside
    // from outside.
    if (pos.x() + scrollPosition().x() < 0 || pos.y() + scrollPosition().y() < 0 || pt.x() >= pic->width() ||
        pt.y() >= pic->height())
        return QStringLiteral(" ");
    const Rgba c = pic->pixelAt(pt.x(), pt.y());
    return QStringLiteral("x: %1 y: %2  idx: %3  RGBA: (%4, %5, %6, %7)")
        .arg(pt.x())
        .arg(pt.y())
        .arg(pic->indexAt(pt.x(), pt.y()))
        .arg(c.red)
        .arg(c.green)
        .arg(c.blue)
        .arg(c.alpha);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    leftDown_ = true;
    // Tool 0 pans: the press records the scroll position and pointer as the drag's anchor. Any
    // left press drops the current selection and resets the ant phase.
    if (doc_.tool() == 0 && doc_.hasPicture()) {
        panScroll_ = scrollPosition();
        panStart_ = event->position().toPoint();
    }
    ants_->stop();
    doc_.clearPoints();
    phase_ = 0;
    viewport()->update();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!doc_.hasPicture()) return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    readout_ = readoutAt(pos);
    auto pic = doc_.picture();
    const QPoint pt = toPicture(pos);
    const bool inside = readout_ != QLatin1String(" ");
    // Only drags that stay over the picture pan or add points. Panning moves the scroll against
    // the pointer: dragging 50 pixels right scrolls 50 back, and only on an axis where the picture
    // is larger than the viewport.
    if (leftDown_ && (event->buttons() & Qt::LeftButton) && inside) {
        if (doc_.tool() == 0) {
            viewport()->setCursor(Qt::SizeAllCursor);
            const QSize vp = viewport()->size();
            const int x = total_.width() > vp.width() ? panScroll_.x() + panStart_.x() - pos.x() : 0;
            const int y = total_.height() > vp.height() ? panScroll_.y() + panStart_.y() - pos.y() : 0;
            setScrollPosition({x, y});
        } else {
            viewport()->setCursor(Qt::CrossCursor);
            doc_.addPoint(PixelPoint{pt.x(), pt.y()});
            // Only the outline's bounding box is repainted.
            viewport()->update(outlineRect());
        }
    }
    Q_EMIT readoutChanged(readout_);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    leftDown_ = false;
    viewport()->unsetCursor();
    if (!doc_.hasPicture()) return;
    // The ants run only when the document reports a finished selection.
    if (doc_.finishSelection()) ants_->start();
    viewport()->update();
}

void ImageView::advanceAnts() {
    // The phase cycles through 0..7 and shifts the dash pattern one pixel per tick.
    phase_ = (phase_ + 1) % 8;
    viewport()->update(outlineRect());
}

QRect ImageView::outlineRect() const {
    const auto& pts = doc_.points();
    // With fewer than three points there is no outline box, so the whole viewport is repainted;
    // otherwise the mapped points' bounds, grown by one pixel and clipped to the viewport.
    if (pts.size() < 3) return viewport()->rect();
    const float z = doc_.zoom();
    const QPoint s = scrollPosition();
    QRect r;
    for (const auto& p : pts) {
        const QPoint q(int(p.x * z - s.x()), int(p.y * z - s.y()));
        r = r.isNull() ? QRect(q, QSize(1, 1)) : r.united(QRect(q, QSize(1, 1)));
    }
    return r.adjusted(-1, -1, 1, 1) & viewport()->rect();
}

void ImageView::drawOutline(QPainter& painter) const {
    const auto& pts = doc_.points();
    // A selection needs at least three points to be outlined.
    if (pts.size() < 3) return;
    const float z = doc_.zoom();
    const QPoint s = scrollPosition();
    QList<QPoint> white, black;
    int dash = phase_;
    auto map = [&](const PixelPoint& p) { return QPoint(int(p.x * z - s.x()), int(p.y * z - s.y())); };
    // Each segment stops before its end pixel, so a shared vertex is counted once. Per eight
    // pixels, counter values 1..4 are white and 5..8 black, then it wraps; starting from phase_
    // slides the pattern along the outline.
    for (std::size_t i = 1; i < pts.size(); ++i) {
        // Bresenham from the segment's start, its end pixel excluded.
        QPoint a = map(pts[i - 1]);
        const QPoint b = map(pts[i]);
        // dy is kept negative so one error term handles both axes.
        const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
        const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
        int err = dx + dy;
        while (a != b) {
            dash = dash + 1;
            (dash <= 4 ? white : black).append(a);
            if (dash == 8) dash = 0;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                a.rx() += sx;
            }
            if (e2 <= dx) {
                err += dx;
                a.ry() += sy;
            }
        }
    }
    painter.setPen(Qt::white);
    painter.drawPoints(white.constData(), int(white.size()));
    painter.setPen(Qt::black);
    painter.drawPoints(black.constData(), int(black.size()));
}

// 96 dots per inch stands in when the picture gives none; unsigned arithmetic holds larger
// products. A 600 x 400 picture at 96 dpi on a 600 dpi printer gives w = 3750, h = 2500, so the
// rectangle starts at (100, 100) and is 3650 x 2400, never smaller than 1 x 1.
QRect ImageView::printRect(const Picture& picture, int printerDpiX, int printerDpiY) {
    // A picture that does not say its resolution prints at 96 dots per inch.
    const unsigned xd = picture.xDpi() > 0 ? unsigned(picture.xDpi()) : 96u;
    const unsigned yd = picture.yDpi() > 0 ? unsigned(picture.yDpi()) : 96u;
    const int w = int(unsigned(picture.width()) * unsigned(printerDpiX) / xd);
    const int h = int(unsigned(picture.height()) * unsigned(printerDpiY) / yd);
    return QRect(100, 100, std::max(1, w - 100), std::max(1, h - 100));
}

void ImageView::print(QPrinter& printer) const {
    auto pic = doc_.picture();
    if (!pic || !pic->isValid()) return;
    // Full page puts the printer's origin at the paper's corner, so printRect's offset of 100 is
    // measured from there.
    printer.setFullPage(true);
    QPainter p(&printer);
    // Nothing is printed if the painter could not begin on the printer.
    if (!p.isActive()) return;
    // Against white, with the alpha channel blended in.
    QImage img = doc_.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage flat(img.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter f(&flat);
        f.drawImage(0, 0, img);
    }
    const QRect r = printRect(*pic, printer.logicalDpiX(), printer.logicalDpiY());
    p.drawImage(r, flat);
}

}  // namespace tarn::app
