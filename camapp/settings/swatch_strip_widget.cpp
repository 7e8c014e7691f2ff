/*
 * Draws a ColorStrip and lets the user change which cell is chosen. The strip keeps its
 * coordinates in the parent's pixels, so painting shifts the painter back by the widget's
 * position, and clicks are mapped into the parent before hit-testing. A click or a key moves the
 * choice inside the strip, then changedFrom repaints and emits selectionChanged only when the
 * index really moved. Focus changes only repaint, which shows or hides the dotted outline.
 */
#include "settings/swatch_strip_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tarn::app {

namespace {

QColor rgbOf(uint32_t c) { return QColor(ColorStrip::red(c), ColorStrip::green(c), ColorStrip::blue(c)); }

}  // namespace

SwatchStripWidget::SwatchStripWidget(const ColorStrip& strip, QWidget* parent) : QWidget(parent), strip_(strip) {
    setFocusPolicy(Qt::StrongFocus);
    // The widget covers the strip's bounds plus kMargin (3) pixels on each side, so it is 6 pixels
    // wider and taller than the cells. The focus outline is drawn in that margin.
    setGeometry(strip_.bounds().adjusted(-kMargin, -kMargin, kMargin, kMargin));
}

void SwatchStripWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Cells are placed in the parent's pixels.
    p.translate(-pos());
    for (int i = 0; i < strip_.count(); ++i) {
        const QRect cell = strip_.cell(i);
        p.fillRect(cell, rgbOf(strip_.cellColour(i)));
        p.setPen(QPen(i == strip_.selected() ? QColor(0, 255, 0) : QColor(0, 0, 0), 0));
        p.setBrush(Qt::NoBrush);
        // A cosmetic pen draws one pixel past the rectangle's right and bottom.
        p.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 0, Qt::DotLine));
        // With the one-pixel overdraw, the outline runs from 2 pixels before the bounds to 2
        // pixels past them, which stays inside the 3-pixel margin.
        p.drawRect(strip_.bounds().adjusted(-2, -2, 1, 1));
    }
}

void SwatchStripWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int before = strip_.selected();
        // ColorStrip::hit works in the parent's pixels, the same space as cell() and bounds().
        strip_.hit(mapToParent(event->position().toPoint()));
        // The widget repaints on every left click, but the signal is sent only if the index
        // changed.
        changedFrom(before);
    }
    QWidget::mousePressEvent(event);
}

void SwatchStripWidget::keyPressEvent(QKeyEvent* event) {
    const int before = strip_.selected();
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            strip_.step(-1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            strip_.step(1);
            break;
        case Qt::Key_Home:
            strip_.select(0);
            break;
        case Qt::Key_End:
            strip_.select(strip_.count() - 1);
            break;
        // Other keys go to QWidget, which ignores them so they reach the dialog (for example
        // Escape and Return). The early return skips the repaint.
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    changedFrom(before);
}

void SwatchStripWidget::changedFrom(int before) {
    update();
    if (strip_.selected() != before) Q_EMIT selectionChanged(strip_.selected());
}

// Focus in and focus out only trigger a repaint, so the focus outline in paintEvent appears or
// disappears.
void SwatchStripWidget::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void SwatchStripWidget::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace tarn::app
