/*
 * Draws the image window's toolbar pictures with QPainter at run time rather than loading them
 * from files. forCommand picks a drawing by command id and passes it to drawn, which paints onto a
 * fresh transparent 32 x 32 pixmap from canvas with antialiasing and wraps the result in an icon.
 * The magnifier and curved-arrow helpers are shared by the zoom pair and the undo/redo pair, each
 * pair differing only by a flag. An id without a case gets a null icon.
 */
#include "image/image_icons.h"

#include <QPainter>

#include <QPainterPath>
#include <QPixmap>
#include <functional>

#include "image/image_command_ids.h"

namespace tarn::app {
namespace {

// A new QPixmap's contents are uninitialised, so it is filled transparent and only the drawn
// strokes show in the icon.
QPixmap canvas() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    return pm;
}

// The painter is ended before the pixmap is copied into the icon, so the icon gets the finished
// drawing.
QIcon drawn(const std::function<void(QPainter&)>& draw) {
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return QIcon(pm);
}

// An 18-pixel lens at (4, 4) with a handle running out to the lower right corner. The horizontal
// bar is always drawn; `plus` adds the vertical bar through the lens centre (13, 13).
void magnifier(QPainter& p, bool plus) {
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(QColor(200, 230, 255));
    p.drawEllipse(QRectF(4, 4, 18, 18));
    p.drawLine(QPointF(19, 19), QPointF(29, 29));
    p.setPen(QPen(QColor(20, 20, 120), 2.5));
    p.drawLine(QPointF(8, 13), QPointF(18, 13));
    if (plus) p.drawLine(QPointF(13, 8), QPointF(13, 18));
}

// The arrow is drawn pointing left. For the right one the painter is mirrored: translating by 32
// and scaling x by -1 maps x to 32 - x, so the head's points at x 2..13 land at 19..30.
// save/restore hands the caller its painter unmirrored.
void curvedArrow(QPainter& p, bool left) {
    p.save();
    if (!left) {
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    QPainterPath arc;
    arc.moveTo(8, 14);
    arc.cubicTo(12, 4, 28, 6, 26, 22);
    p.setPen(QPen(QColor(30, 90, 160), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 160));
    // The head sits at the arc's starting end (8, 14).
    p.drawPolygon(QPolygonF({QPointF(2, 10), QPointF(13, 9), QPointF(7, 20)}));
    p.restore();
}

}  // namespace

// Every case draws in the canvas's 32 x 32 pixel coordinates.
QIcon ImageIcons::forCommand(int id) {
    switch (id) {
        case imgcmd::Open:
            return drawn([](QPainter& p) {
                p.setPen(QPen(QColor(120, 90, 20), 1.5));
                p.setBrush(QColor(240, 200, 90));
                // The folder's back with its tab, then a lighter, slanted front flap over it.
                p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(12, 9), QPointF(15, 12), QPointF(28, 12),
                                         QPointF(28, 27), QPointF(3, 27)}));
                p.setBrush(QColor(250, 220, 120));
                p.drawPolygon(QPolygonF({QPointF(7, 15), QPointF(31, 15), QPointF(27, 27), QPointF(3, 27)}));
            });
        case imgcmd::Save:
            return drawn([](QPainter& p) {
                p.setPen(QPen(QColor(20, 40, 90), 1.5));
                p.setBrush(QColor(60, 100, 190));
                p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
                p.setBrush(Qt::white);
                p.drawRect(QRectF(9, 5, 14, 9));
                p.setBrush(QColor(200, 200, 200));
                p.drawRect(QRectF(9, 19, 14, 9));
            });
        case imgcmd::Undo:
            return drawn([](QPainter& p) { curvedArrow(p, true); });
        case imgcmd::Redo:
            return drawn([](QPainter& p) { curvedArrow(p, false); });
        case imgcmd::SelectArea:
            return drawn([](QPainter& p) {
                p.setPen(QPen(Qt::black, 2, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                p.drawPolygon(QPolygonF({QPointF(5, 8), QPointF(22, 4), QPointF(28, 20), QPointF(12, 28)}));
            });
        case imgcmd::NormalSelect:
            return drawn([](QPainter& p) {
                p.setPen(QPen(Qt::black, 1.5));
                p.setBrush(Qt::white);
                p.drawPolygon(QPolygonF({QPointF(9, 3), QPointF(9, 26), QPointF(14, 21), QPointF(18, 29),
                                         QPointF(21, 28), QPointF(17, 20), QPointF(24, 20)}));
            });
        case imgcmd::Crop:
            return drawn([](QPainter& p) {
                p.setPen(QPen(QColor(50, 50, 50), 3));
                p.drawLine(QPointF(8, 2), QPointF(8, 24));
                p.drawLine(QPointF(8, 24), QPointF(30, 24));
                p.drawLine(QPointF(2, 8), QPointF(24, 8));
                // Two L-shaped crop marks overlapping in the middle.
                p.drawLine(QPointF(24, 8), QPointF(24, 30));
            });
        case imgcmd::ZoomIn:
            return drawn([](QPainter& p) { magnifier(p, true); });
        case imgcmd::ZoomOut:
            return drawn([](QPainter& p) { magnifier(p, false); });
        case imgcmd::ShowVideoWindow:
            return drawn([](QPainter& p) {
                p.setPen(QPen(QColor(30, 30, 30), 1.5));
                p.setBrush(QColor(70, 70, 70));
                p.drawRoundedRect(QRectF(2, 9, 20, 16), 3, 3);
                p.drawPolygon(QPolygonF({QPointF(22, 14), QPointF(30, 9), QPointF(30, 25), QPointF(22, 20)}));
                p.setBrush(QColor(120, 200, 255));
                p.drawEllipse(QRectF(7, 12, 10, 10));
            });
        default:
            return {};
    }
}

}  // namespace tarn::app
