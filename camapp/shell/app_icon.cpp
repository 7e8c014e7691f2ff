/*
 * Paints the camera icon with vector drawing at seven square sizes. The drawing is in a 64-unit
 * space that is scaled to each size. Each pixmap is added to a single QIcon, so Qt can pick the
 * closest size.
 */
#include "shell/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace tarn::app {

QIcon AppIcon::icon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // For example, at size 16 the scale is 0.25, so the 56-unit body comes out 14 pixels wide.
        p.scale(size / 64.0, size / 64.0);
        p.setPen(QPen(QColor(40, 40, 48), 3));
        p.setBrush(QColor(70, 76, 90));
        p.drawRoundedRect(QRectF(4, 16, 56, 40), 7, 7);
        p.drawRect(QRectF(20, 8, 20, 10));
        p.setBrush(QColor(30, 110, 200));
        p.drawEllipse(QPointF(32, 36), 14, 14);
        p.setBrush(QColor(180, 220, 255));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(27, 31), 4, 4);
        p.setBrush(QColor(230, 60, 50));
        p.drawEllipse(QPointF(51, 24), 3, 3);
        // The painter is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace tarn::app
