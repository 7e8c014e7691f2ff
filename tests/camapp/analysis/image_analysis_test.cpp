// The image window's "&Analysis" menu: the histogram and line profile of
// the still picture, from its pixels, and the scale bar of a picture whose
// resolution carries a calibration, driven through the commands and the mouse.
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/histogram_dock.h"
#include "analysis/profile_dock.h"
#include "image/image_analysis.h"
#include "image/image_command_ids.h"
#include "image/image_document.h"
#include "image/image_frame.h"
#include "image/image_view.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "support/temp_home.h"

using namespace tarn::app;

namespace {

constexpr int kW = 300, kH = 200;

// Bottom-up BGR rows as a capture hands them over; no pixel is white, so the
// scale bar is the only white on the view. Blue, green, red at (x, y) from the top.
std::array<int, 3> colourAt(int x, int y) { return {x % 200, (x + 2 * y) % 250, (3 * y) % 240}; }

std::vector<unsigned char> capture() {
    std::vector<unsigned char> rgb(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto c = colourAt(x, y);
            unsigned char* p = rgb.data() + (size_t(kH - 1 - y) * kW + size_t(x)) * 3;
            for (int i = 0; i < 3; ++i) p[i] = static_cast<unsigned char>(c[size_t(i)]);
        }
    return rgb;
}

struct Rig {
    Rig() {
        frame = std::make_unique<MainFrame>(language);
        frame->create();
        frame->setTemplates({&image});
        frame->setGeometry(50, 50, 1000, 760);
        frame->show();
    }
    ~Rig() {
        for (QMdiSubWindow* s : frame->mdiArea()->subWindowList())
            if (auto* w = qobject_cast<ImageFrame*>(s->widget())) w->forgetChanges();
    }
    ImageFrame* open(int pixelsPerMetre) {
        const auto rgb = capture();
        ImageFrame* w = ImageFrame::openFromRgbBuffer(*frame, rgb.data(), kW, kH, kW * 3, QStringLiteral("Capture"),
                                                      pixelsPerMetre);
        if (w) w->showMaximized();
        return w;
    }

    TempHome home;
    LanguageSwitch language{QStringList{}};
    DocumentTemplate image{cmd::ImageTemplate, "\nPicture\nPicture"};
    std::unique_ptr<MainFrame> frame;
};

void drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

}  // namespace

class ImageAnalysisTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The histogram counts the picture's pixels; the profile holds the
    // pixels along the line dragged on the view, which neither pans nor selects.
    void histogramAndProfileOfTheStillPicture() {
        Rig rig;
        ImageFrame* w = rig.open(0);
        QVERIFY(w);
        CommandTable& t = *w->commands();
        HistogramDock* histogram = w->analysis().histogram();
        QVERIFY(histogram->isHidden());
        QVERIFY(t.run(imgcmd::Histogram));
        QVERIFY(!histogram->isHidden());
        QVERIFY(t.isChecked(imgcmd::Histogram));
        std::array<std::array<uint32_t, 256>, 3> counted{};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (size_t c = 0; c < 3; ++c) ++counted[c][size_t(colourAt(x, y)[c])];
        for (size_t c = 0; c < 3; ++c) QVERIFY(histogram->curves()[c] == counted[c]);
        QVERIFY(histogram->sourceBox()->isHidden());

        // A new picture (an operation) is counted again.
        QVERIFY(t.run(imgcmd::Negative));
        w->document().waitIdle();
        // No pixel was at 255 before.
        for (size_t c = 0; c < 3; ++c) QVERIFY(histogram->curves()[c][255] > 0);
        QVERIFY(t.run(imgcmd::Undo));

        QVERIFY(t.run(imgcmd::LineProfile));
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QWidget* viewport = w->view().viewport();
        const QPoint scroll = w->view().scrollPosition();
        const QPoint from(20, 150), to(220, 30);
        drag(viewport, from, to);
        QCOMPARE(w->view().scrollPosition(), scroll);
        QVERIFY(!w->document().picture()->hasSelection());
        const auto& samples = w->analysis().profile()->samples();
        const QPoint a = w->view().toPicture(from), b = w->view().toPicture(to);
        QCOMPARE(w->analysis().profileLine(), QLine(a, b));
        QCOMPARE(int(samples.size()), std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) + 1);
        QCOMPARE(QPoint(samples.front().x, samples.front().y), a);
        QCOMPARE(QPoint(samples.back().x, samples.back().y), b);
        for (const auto& s : samples) QCOMPARE((std::array<int, 3>{s.b, s.g, s.r}), colourAt(s.x, s.y));
    }

    // The scale bar needs a resolution; drawn on the view, its white run is
    // the bar's length at the picture's resolution.
    void scaleBarFollowsThePicturesResolution() {
        Rig rig;
        ImageFrame* plain = rig.open(0);
        QVERIFY(plain);
        QVERIFY(!plain->commands()->isEnabled(imgcmd::ScaleBar));

        // 2 µm a pixel, as a calibrated capture carries it.
        ImageFrame* w = rig.open(500000);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->analysis().micronsPerPixel(), 2.0);
        QVERIFY(w->commands()->isEnabled(imgcmd::ScaleBar));
        QVERIFY(w->commands()->run(imgcmd::ScaleBar));
        const QImage shown = w->view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(w->analysis().barLength(), 100.0);
        QCOMPARE(w->analysis().barUnit(), QStringLiteral("\u00b5m"));
        QCOMPARE(w->analysis().barPixels(), 50);
        int longest = 0;
        for (int y = 0; y < std::min(kH, shown.height()); ++y) {
            int run = 0;
            for (int x = 0; x < std::min(kW, shown.width()); ++x) {
                run = shown.pixel(x, y) == qRgb(255, 255, 255) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        QCOMPARE(longest, 50);
        QVERIFY(w->commands()->run(imgcmd::ScaleBar));
        w->view().viewport()->grab();
        QCOMPARE(w->analysis().barPixels(), 0);
    }

    // The bar and its length read on a white scene as on a black one.
    void scaleBarReadsOnWhiteAndOnBlack_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("white") << 255;
        QTest::newRow("black") << 0;
    }
    void scaleBarReadsOnWhiteAndOnBlack() {
        QFETCH(int, level);
        Rig rig;
        const std::vector<unsigned char> rgb(size_t(kW) * kH * 3, static_cast<unsigned char>(level));
        ImageFrame* w =
            ImageFrame::openFromRgbBuffer(*rig.frame, rgb.data(), kW, kH, kW * 3, QStringLiteral("Plain"), 500000);
        QVERIFY(w);
        w->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->commands()->run(imgcmd::ScaleBar));
        const QImage shown = w->view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(w->analysis().barPixels() > 0);
        // Around the bar, at the lower right: light marks on a dark ground.
        int light = 0, dark = 0;
        for (int y = kH / 2; y < std::min(kH, shown.height()); ++y)
            for (int x = kW / 2; x < std::min(kW, shown.width()); ++x) {
                const int v = qGray(shown.pixel(x, y));
                light += v >= 200;
                dark += v <= 100;
            }
        const int bar = w->analysis().barPixels() * 3;
        QVERIFY2(light > bar + 20 && dark > bar, qPrintable(QStringLiteral("light %1 dark %2").arg(light).arg(dark)));
    }
};

QTEST_MAIN(ImageAnalysisTest)
#include "image_analysis_test.moc"
