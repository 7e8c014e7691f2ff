/*
 * Draws a semi-transparent band of text over its parent, covering the whole parent and following
 * its resizes through an event filter. showText() sets the text and target rectangle and raises
 * the overlay, and paintEvent() centres the band vertically in that rectangle.
 */
#include "video/camera_away_overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tarn::app {

CameraAwayOverlay::CameraAwayOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    hide();
}

void CameraAwayOverlay::showText(const QString& text, const QRect& picture) {
    text_ = text;
    picture_ = picture;
    setGeometry(parentWidget()->rect());
    // The preview widget may have been made after this one.
    raise();
    show();
    update();
}

bool CameraAwayOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's Resize events are acted on, and the base result is returned, so the parent
    // still receives every event.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CameraAwayOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont font = p.font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics fm(font);
    const QRect area = picture_.isEmpty() ? rect() : picture_.intersected(rect());
    // The band is three text lines high, but no taller than the area and never less than one line:
    // with a line height of 20, a 400-high area gets 60 and a 10-high area gets 20.
    const int bandHeight = std::min(fm.height() * 3, std::max(area.height(), fm.height()));
    const QRect band(area.left(), area.top() + (area.height() - bandHeight) / 2, area.width(), bandHeight);
    p.fillRect(band, QColor(0, 0, 0, 170));
    p.setPen(QColor(255, 210, 60));
    p.drawText(band, Qt::AlignCenter | Qt::TextWordWrap, text_);
}

}  // namespace tarn::app
