// The clipping warning of the live overlay, drawn through the library's mask
// callback on a picture made to order: every pixel with a byte at 0 or 255,
// wherever it sits in a row, gets its colour, and no other pixel changes.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <random>

#include "analysis/live_overlay.h"
#include "camera/camera_session.h"
#include "camera/frame_probe.h"

using namespace tarn::app;

class LiveOverlayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clippingMarksExactlyTheClippedPixels() {
        CameraSession session;  // not connected: the picture is at sub-sampling 1
        FrameProbe probe(session);
        LiveOverlay overlay(probe);
        LiveOverlay::Choices c;
        c.clipping = true;
        overlay.setChoices(c);
        std::mt19937 rng(5);
        // Widths around the sixteen-pixel steps; a lone clipped byte at each
        // place of a row, among bytes near both ends.
        for (const int width : {1, 15, 16, 17, 33, 50}) {
            QImage picture(width, 3 * width * 2 + 1, QImage::Format_BGR888);
            for (int y = 0; y < picture.height(); ++y) {
                uchar* p = picture.scanLine(y);
                for (int i = 0; i < 3 * width; ++i) p[i] = uchar(rng() % 2 ? 1 + rng() % 3 : 252 + rng() % 3);
                if (y / 2 < 3 * width) p[y / 2] = y % 2 ? 255 : 0;
            }
            const QImage before = picture.copy();
            {
                QPainter painter(&picture);
                LiveOverlay::callback(&painter, &overlay);
            }
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < width; ++x) {
                    const uchar* was = before.constScanLine(y) + 3 * x;
                    const uchar* now = picture.constScanLine(y) + 3 * x;
                    const uchar* want = was;
                    if (*std::max_element(was, was + 3) == 255)
                        want = LiveOverlay::kOver;
                    else if (*std::min_element(was, was + 3) == 0)
                        want = LiveOverlay::kUnder;
                    QVERIFY2(std::equal(now, now + 3, want),
                             qPrintable(QStringLiteral("width %1, pixel %2, %3").arg(width).arg(x).arg(y)));
                }
        }
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    LiveOverlayTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "live_overlay_test.moc"
