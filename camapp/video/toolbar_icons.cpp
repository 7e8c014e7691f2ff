/*
 * Draws the toolbar pictures in code instead of loading image files. forCommand picks one drawing
 * routine per command id, and paint renders that routine into transparent pixmaps at device pixel
 * ratios 1 and 2, then bundles both into one QIcon. Every routine draws in logical coordinates of
 * the kSize square, so one lambda serves both resolutions. text centres bold lettering in a
 * rectangle, and the shared colour constants keep the buttons alike.
 */
#include "video/toolbar_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

#include "shell/command_ids.h"
#include "video/video_command_ids.h"

namespace tarn::app {

namespace {

using Draw = std::function<void(QPainter&)>;

// Renders draw twice: into a 32 x 32 pixmap with ratio 1 and into a 64 x 64 pixmap with ratio 2.
// Because the ratio is set, painter coordinates stay logical, so a routine's point (16, 16) lands
// on pixel (32, 32) of the second pixmap. QIcon then offers the pixmap that suits the screen's
// scale.
QIcon paint(const Draw& draw) {
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pm(QSize(ToolbarIcons::kSize, ToolbarIcons::kSize) * scale);
        pm.setDevicePixelRatio(scale);
        // A new pixmap holds undefined pixels, so it is cleared first. Filling with transparent
        // keeps every pixel the routine leaves alone see-through against the toolbar.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        // Painting is finished before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Leaves the bold font of pixelSize pixels and the pen colour set on the painter, so later drawing
// in the same routine inherits them. Routines that draw lines after calling it set their own pen
// first.
void text(QPainter& p, const QRectF& r, const QString& t, int pixelSize, const QColor& colour = QColor(30, 30, 30)) {
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(pixelSize);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, t);
}

const QColor kGreen(40, 150, 60);
const QColor kBlue(40, 90, 170);
const QColor kRed(190, 50, 40);
const QColor kGrey(90, 90, 90);

}  // namespace

// Each case returns its icon at once. An id without a case falls to default and yields a null
// QIcon, which leaves its action without a picture.
QIcon ToolbarIcons::forCommand(int id) {
    switch (id) {
        case cmd::StartVideo:
            return paint([](QPainter& p) {
                QPainterPath tri;
                // A triangle pointing right: its left edge runs from (9, 6) to (9, 26) and its tip
                // is at (26, 16), the vertical middle of the 32-pixel square.
                tri.moveTo(9, 6);
                tri.lineTo(26, 16);
                tri.lineTo(9, 26);
                tri.closeSubpath();
                p.fillPath(tri, kGreen);
            });
        case cmd::PauseVideo:
            return paint([](QPainter& p) {
                p.fillRect(QRectF(8, 6, 6, 20), kBlue);
                p.fillRect(QRectF(18, 6, 6, 20), kBlue);
            });
        case cmd::StopVideo:
            return paint([](QPainter& p) { p.fillRect(QRectF(7, 7, 18, 18), kRed); });
        case cmd::ControlPanel:
            return paint([](QPainter& p) {
                p.setPen(QPen(kGrey, 2));
                for (int i = 0; i < 3; ++i) {
                    const qreal y = 8 + 8 * i;
                    p.drawLine(QPointF(5, y), QPointF(27, y));
                    p.setBrush(kBlue);
                    // Each knob's column is 8 + 7 * ((i * 2) % 3). For i = 0, 1, 2 that gives
                    // offsets 0, 2, 1 and so x = 8, 22, 15, which staggers the knobs like sliders.
                    p.drawRect(QRectF(8 + 7 * ((i * 2) % 3), y - 3, 5, 6));
                }
            });
        case cmd::BwShow:
            return paint([](QPainter& p) {
                p.fillRect(QRectF(3, 5, 13, 22), Qt::black);
                p.setPen(QPen(Qt::black, 1));
                p.setBrush(Qt::white);
                p.drawRect(QRectF(16, 5, 13, 22));
                // The letters come last so they sit on top of the two halves: white on the black
                // half, black on the white one.
                text(p, QRectF(3, 5, 13, 22), QStringLiteral("B"), 12, Qt::white);
                text(p, QRectF(16, 5, 13, 22), QStringLiteral("W"), 12, Qt::black);
            });
        case cmd::LoadGammaTable:
            return paint([](QPainter& p) {
                p.setPen(QPen(kGrey, 1.5));
                p.drawRect(QRectF(4, 4, 24, 24));
                QPainterPath curve;
                curve.moveTo(4, 28);
                // The curve rises from the bottom-left to the top-right corner of the frame and
                // bulges above the diagonal.
                curve.cubicTo(6, 12, 14, 6, 28, 4);
                p.setPen(QPen(kBlue, 2.5));
                p.drawPath(curve);
            });
        case cmd::AutoExposureContinuous:
            return paint([](QPainter& p) {
                p.setPen(QPen(QColor(220, 160, 0), 2));
                p.setBrush(QColor(255, 210, 60));
                p.drawEllipse(QPointF(16, 12), 7, 7);
                text(p, QRectF(0, 18, 32, 14), QStringLiteral("AE"), 11, kGrey);
                p.setPen(QPen(kGrey, 1.5));
                // Qt measures arcs in sixteenths of a degree, so this arc starts at 30 degrees and
                // spans 120, an arch over the sun.
                p.drawArc(QRectF(2, 2, 28, 28), 30 * 16, 120 * 16);
            });
        case cmd::OneFrame:
            return paint([](QPainter& p) {
                p.setPen(QPen(kGrey, 2));
                p.setBrush(QColor(210, 210, 210));
                p.drawRoundedRect(QRectF(3, 9, 26, 18), 3, 3);
                p.fillRect(QRectF(9, 5, 9, 5), kGrey);
                p.setBrush(kBlue);
                p.drawEllipse(QPointF(16, 18), 6, 6);
            });
        case cmd::DeleteSetting:
            return paint([](QPainter& p) {
                p.setPen(QPen(kRed, 4, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(8, 8), QPointF(24, 24));
                p.drawLine(QPointF(24, 8), QPointF(8, 24));
            });
        case cmd::ToolbarSpare1:
            return paint([](QPainter& p) {
                p.setPen(QPen(kGrey, 2));
                p.drawRect(QRectF(6, 4, 20, 24));
                for (int i = 0; i < 4; ++i) p.drawLine(QPointF(10, 10 + 5 * i), QPointF(22, 10 + 5 * i));
            });
        case cmd::ToolbarSpare2:
            return paint([](QPainter& p) {
                p.setPen(QPen(kGrey, 2));
                p.drawEllipse(QPointF(16, 16), 11, 11);
                p.drawLine(QPointF(16, 16), QPointF(16, 8));
                p.drawLine(QPointF(16, 16), QPointF(22, 19));
            });
        case cmd::ToolbarSpare3:
            return paint([](QPainter& p) {
                p.setPen(QPen(kGrey, 2));
                p.setBrush(QColor(230, 230, 230));
                p.drawRect(QRectF(5, 5, 22, 22));
                text(p, QRectF(5, 5, 22, 22), QStringLiteral("?"), 16, kGrey);
            });
        default:
            return {};
    }
}

}  // namespace tarn::app
