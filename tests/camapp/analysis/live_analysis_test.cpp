// The live window's "&Analysis" menu, driven through its commands, keys and
// the mouse, with every figure held against the pictures the library
// delivers (caught by a frame callback) and against its own statistics.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/analysis_command_ids.h"
#include "analysis/calibrate_dialog.h"
#include "analysis/focus_dock.h"
#include "analysis/histogram_dock.h"
#include "analysis/live_analysis.h"
#include "analysis/live_overlay.h"
#include "analysis/profile_dock.h"
#include "camera/camera_session.h"
#include "support/live_window_rig.h"
#include "support/temp_home.h"
#include "video/capture_frame_dialog.h"
#include "video/still_capture.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"
#include "video/video_view.h"

using namespace tarn::app;

namespace {

// The last pictures delivered, by sequence number, bottom-up BGR as the
// frame callback receives them.
struct Delivered {
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<unsigned char> bgr;
        // Blue, green, red at (x, y) counted from the top row.
        std::array<int, 3> at(int x, int y) const {
            const unsigned char* p = bgr.data() + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3;
            return {p[0], p[1], p[2]};
        }
    };
    CameraHandle handle = nullptr;
    std::mutex mutex;
    std::map<uint64_t, Picture> pictures;

    static void onFrame(unsigned char* rgb, void* user) {
        auto* self = static_cast<Delivered*>(user);
        QN_FrameInfo info{};
        info.StructSize = sizeof(info);
        if (QN_Usb2GetFrameInfo(self->handle, &info) != QN_STATUS_OK) return;
        Picture p{int(info.Width), int(info.Height), {}};
        p.bgr.assign(rgb, rgb + size_t(info.Width) * info.Height * 3);
        const std::lock_guard g(self->mutex);
        self->pictures[info.Sequence] = std::move(p);
        while (self->pictures.size() > 6) self->pictures.erase(self->pictures.begin());
    }
    bool find(uint64_t sequence, Picture& out) {
        const std::lock_guard g(mutex);
        auto it = pictures.find(sequence);
        if (it == pictures.end()) return false;
        out = it->second;
        return true;
    }
};

// A base listed first goes last: the camera closes with the rig before the
// pictures go, since a frame may still be in the callback as it is reset.
struct DeliveredFrames {
    Delivered delivered;
};

struct Rig : DeliveredFrames, tarn::test::LiveWindowRig {
    Rig()
        : LiveWindowRig(
              [this](MainFrame& f) {
                  auto* w = new VideoFrame(f);
                  // Still captures kept upright, as an image window would show them.
                  w->setImageOpener([this](const unsigned char* rgb, int width, int height, int stride, const QString&,
                                           int pixelsPerMetre) {
                      stills.push_back(QImage(rgb, width, height, stride, QImage::Format_BGR888).mirrored());
                      resolutions.push_back(pixelsPerMetre);
                      return true;
                  });
                  return w;
              },
              true) {
        live = connect();
        if (live == nullptr) return;
        delivered.handle = camera().handle();
        camera().setFrameCallback(&Delivered::onFrame, &delivered);
    }
    LiveAnalysis& analysis() const { return live->analysis(); }
    // The live picture widget and mouse events on it, sent to its top-level
    // window as the window system would.
    QWidget* picture() const {
        const auto children = live->view().previewParent()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return children.size() == 1 ? children.first() : nullptr;
    }
    void drag(QPoint from, QPoint to) const {
        QWidget* p = picture();
        QWindow* window = p->window()->windowHandle();
        auto at = [p](QPoint q) { return p->mapTo(p->window(), q); };
        QTest::mousePress(window, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(window, at((from + to) / 2));
        QTest::mouseMove(window, at(to));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(to));
    }
    // A point of the picture widget in pixels of the frame delivered at sub-sampling d.
    QPoint framePixel(QPoint p, int d) const {
        const CapInfo& cap = camera().capInfo();
        return {int(p.x() * int(cap.Width) / picture()->width()) / d,
                int(p.y() * int(cap.Height) / picture()->height()) / d};
    }

    // The line from a to b (picture widget points) in pixels of the sensor window.
    double windowLength(QPoint a, QPoint b) const {
        const QPoint d = framePixel(b, 1) - framePixel(a, 1);
        return std::hypot(double(d.x()), double(d.y()));
    }

    VideoFrame* live = nullptr;
    std::vector<QImage> stills;
    std::vector<int> resolutions;
};

// Answers the modal Calibrate dialog once it shows (it blocks in exec(), so
// the answer is queued before the drag that opens it): the length, unit and
// name typed in, then OK, or Cancel.
void answerCalibrate(double length, const QString& unit, const QString& name, bool ok = true) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        auto* dialog = qobject_cast<CalibrateDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr && ++*tries < 1000) return;
        poll->deleteLater();
        poll->stop();
        if (dialog == nullptr) return;
        dialog->lengthBox()->setValue(length);
        dialog->unitBox()->setCurrentText(unit);
        dialog->nameEdit()->setText(name);
        const QString button = ok ? QStringLiteral("OK") : QStringLiteral("Cancel");
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    });
    poll->start(10);
}

// The pure white run of the scale bar's lowest row, leftwards from its right
// end; the clipping warning leaves no other pure white pixel.
int barRun(const QImage& picture) {
    const int margin = std::max(8, picture.height() / 40);
    const uchar* row = picture.constScanLine(picture.height() - margin - 1);
    int run = 0;
    for (int x = picture.width() - margin - 1;
         x >= 0 && row[x * 3] == 255 && row[x * 3 + 1] == 255 && row[x * 3 + 2] == 255; --x)
        ++run;
    return run;
}

int whitePixels(const QImage& picture) {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* p = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 3) n += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    return n;
}

// The names offered in "Calibration &in Use" and the one checked.
QStringList offered(QMenu* menu, QString* checked) {
    Q_EMIT menu->aboutToShow();
    QStringList names;
    for (QAction* a : menu->actions()) {
        if (!a->isEnabled()) continue;
        names << a->text();
        if (a->isChecked()) *checked = a->text();
    }
    return names;
}

void choose(QMenu* menu, const QString& name) {
    Q_EMIT menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == name) a->trigger();
}

// The focus score's formula over the inner pixels of region (green channel).
double focusOf(const Delivered::Picture& p, QRect region) {
    const QRect inner = region.adjusted(1, 1, -1, -1).intersected(QRect(1, 1, p.width - 2, p.height - 2));
    uint64_t sum = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const int64_t l =
                4 * p.at(x, y)[1] - p.at(x - 1, y)[1] - p.at(x + 1, y)[1] - p.at(x, y - 1)[1] - p.at(x, y + 1)[1];
            sum += uint64_t(l * l);
        }
    return inner.isEmpty() ? 0.0 : double(sum) / (double(inner.width()) * inner.height());
}

QN_FrameStats sdkStats(CameraHandle h, int32_t* status = nullptr) {
    QN_FrameStats s{};
    s.StructSize = sizeof(s);
    const int32_t st = QN_Usb2GetFrameStats(h, &s);
    if (status) *status = st;
    return s;
}

bool sameSamples(const std::vector<LiveOverlay::Sample>& a, const std::vector<LiveOverlay::Sample>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& s, const auto& t) {
        return s.x == t.x && s.y == t.y && s.b == t.b && s.g == t.g && s.r == t.r;
    });
}

// Lets frames flow and the docks refresh until found() holds (15 s at most).
template <class Found>
bool shownFrame(Rig& rig, Found found) {
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        rig.analysis().refresh();
        if (found()) return true;
    }
    return false;
}

}  // namespace

class LiveAnalysisTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() { home_.reset(); }

    void histogramDockShowsTheFramesStatistics() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(rig.camera().live());
        HistogramDock* dock = rig.analysis().histogram();
        QVERIFY(dock->isHidden());
        QVERIFY(rig.run(cmd::Histogram));
        QVERIFY(!dock->isHidden());
        QVERIFY(rig.table().isChecked(cmd::Histogram));

        // The dock's curves are those of a picture the frame callback saw.
        Delivered::Picture picture;
        QVERIFY(shownFrame(rig, [&] { return rig.delivered.find(dock->sequence(), picture); }));
        std::array<std::array<uint32_t, 256>, 3> counted{};
        for (size_t i = 0; i < picture.bgr.size(); ++i) ++counted[i % 3][picture.bgr[i]];
        for (size_t c = 0; c < 3; ++c) QVERIFY2(dock->curves()[c] == counted[c], qPrintable(dock->channelName(int(c))));
        QCOMPARE(dock->channelName(0), QStringLiteral("Blue"));

        // Its shares at 0 and 255 follow the counts.
        const QStringList lines = dock->sharesText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        const double total = double(picture.width) * picture.height;
        for (int c = 0; c < 3; ++c) {
            const auto m = QRegularExpression(QStringLiteral("([0-9.]+)% at 0, ([0-9.]+)% at 255")).match(lines[c]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[c]));
            QVERIFY(qAbs(m.captured(1).toDouble() - 100.0 * counted[size_t(c)][0] / total) < 0.006);
            QVERIFY(qAbs(m.captured(2).toDouble() - 100.0 * counted[size_t(c)][255] / total) < 0.006);
        }

        // Paused, the dock and the library describe the same frame, the raw
        // data too once the switch is turned.
        QVERIFY(rig.run(cmd::PauseVideo));
        rig.analysis().refresh();
        QN_FrameStats sdk = sdkStats(rig.camera().handle());
        QCOMPARE(dock->sequence(), sdk.Sequence);
        for (size_t c = 0; c < 3; ++c)
            QVERIFY(std::equal(dock->curves()[c].begin(), dock->curves()[c].end(), sdk.Histogram[c]));
        dock->sourceBox()->setCurrentIndex(HistogramDock::Raw);
        QCOMPARE(dock->channelName(0), QStringLiteral("Red"));
        for (size_t c = 0; c < 3; ++c)
            QVERIFY(std::equal(dock->curves()[c].begin(), dock->curves()[c].end(), sdk.RawHistogram[c]));

        // Closed, it costs nothing: the library measures no more.
        QVERIFY(rig.run(cmd::Histogram));
        QVERIFY(dock->isHidden());
        int32_t status = 0;
        sdkStats(rig.camera().handle(), &status);
        QCOMPARE(status, 255);
    }

    // Over- and under-exposed pixels are coloured in the marks pass, so a
    // still taken while the warning is on shows them, and one taken after
    // it is off shows the picture as it is.
    void clippingWarningColoursClippedPixelsOnlyWhenOn() {
        Rig rig;
        QVERIFY(rig.live);
        // Long exposure: much of the scene saturates.
        QVERIFY(rig.camera().setExposure(rig.camera().settings().cap.Exposure * 8));
        QVERIFY(rig.run(cmd::ClippingWarning));
        QVERIFY(rig.table().isChecked(cmd::ClippingWarning));
        QVERIFY(rig.run(cmd::OneFrame));
        QCOMPARE(rig.stills.size(), size_t(1));
        auto census = [](const QImage& image) {
            struct {
                int over = 0, under = 0, clippedOther = 0;
            } n;
            for (int y = 0; y < image.height(); ++y) {
                const uchar* p = image.constScanLine(y);
                for (int x = 0; x < image.width(); ++x, p += 3) {
                    if (std::equal(p, p + 3, LiveOverlay::kOver))
                        ++n.over;
                    else if (std::equal(p, p + 3, LiveOverlay::kUnder))
                        ++n.under;
                    else if (*std::max_element(p, p + 3) == 255 || *std::min_element(p, p + 3) == 0)
                        ++n.clippedOther;
                }
            }
            return n;
        };
        const auto on = census(rig.stills[0]);
        QVERIFY2(on.over > 1000, qPrintable(QString::number(on.over)));
        QCOMPARE(on.clippedOther, 0);

        QVERIFY(rig.run(cmd::ClippingWarning));
        QVERIFY(!rig.table().isChecked(cmd::ClippingWarning));
        QVERIFY(rig.run(cmd::OneFrame));
        const auto off = census(rig.stills[1]);
        QVERIFY2(off.clippedOther > 1000, qPrintable(QString::number(off.clippedOther)));
    }

    // A line dragged on the live picture: the dock holds the frame's pixels
    // along it, from where the drag began to where it ended, one pixel a step.
    void lineProfileFollowsTheDraggedLine() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(rig.picture());
        QVERIFY(QTest::qWaitForWindowExposed(rig.picture()->window()));
        QVERIFY(rig.run(cmd::LineProfile));
        QVERIFY(!rig.analysis().profile()->isHidden());
        const QPoint from(30, 200), to(330, 60);
        rig.drag(from, to);

        // The overlay measures on the converting thread and the dock takes its
        // result at the next refresh: wait for the dock to hold that result.
        LiveOverlay::Result r;
        Delivered::Picture picture;
        QVERIFY2(shownFrame(rig,
                            [&] {
                                r = rig.analysis().overlayResult();
                                return !r.profile.empty() &&
                                       sameSamples(rig.analysis().profile()->samples(), r.profile) &&
                                       rig.delivered.find(r.sequence, picture);
                            }),
                 "the dock never showed the profile the overlay measured");
        const QPoint a = rig.framePixel(from, r.decimation), b = rig.framePixel(to, r.decimation);
        QCOMPARE(QPoint(r.profile.front().x, r.profile.front().y), a);
        QCOMPARE(QPoint(r.profile.back().x, r.profile.back().y), b);
        QCOMPARE(int(r.profile.size()), std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) + 1);
        for (size_t i = 0; i < r.profile.size(); ++i) {
            const auto& s = r.profile[i];
            if (i > 0) {
                QVERIFY(std::abs(s.x - r.profile[i - 1].x) <= 1);
                QVERIFY(std::abs(s.y - r.profile[i - 1].y) <= 1);
            }
            QCOMPARE((std::array<int, 3>{s.b, s.g, s.r}), picture.at(s.x, s.y));
        }
    }

    // The whole picture's score is the library's; a dragged region's is the
    // formula over that region; the peak holds until reset.
    void focusScoresTheWholePictureOrARegion() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(QTest::qWaitForWindowExposed(rig.picture()->window()));
        QVERIFY(rig.run(cmd::Focus));
        FocusDock* dock = rig.analysis().focus();
        QVERIFY(!dock->isHidden());
        QVERIFY(shownFrame(rig, [&] { return dock->score() > 0; }));
        QVERIFY(rig.run(cmd::PauseVideo));
        rig.analysis().refresh();
        QCOMPARE(dock->score(), sdkStats(rig.camera().handle()).FocusScore);
        QVERIFY(rig.run(cmd::PauseVideo));
        const double wholePeak = dock->peak();

        const QPoint from(60, 50), to(260, 190);
        rig.drag(from, to);
        LiveOverlay::Result r;
        Delivered::Picture picture;
        // As with the profile, the dock takes the region's score a refresh later.
        QVERIFY2(shownFrame(rig,
                            [&] {
                                r = rig.analysis().overlayResult();
                                return r.hasRegionFocus && dock->score() == r.regionFocus &&
                                       rig.delivered.find(r.sequence, picture);
                            }),
                 "the dock never showed the region's score");
        const QRect region(rig.framePixel(from, r.decimation), rig.framePixel(to, r.decimation));
        QCOMPARE(r.regionFocus, focusOf(picture, region));
        QVERIFY(r.regionFocus != focusOf(picture, QRect(0, 0, picture.width, picture.height)));
        QVERIFY(dock->peak() >= dock->score());
        // The region's peak is its own, not the whole picture's.
        if (r.regionFocus < wholePeak / 2) QVERIFY(dock->peak() < wholePeak);
        QTest::mouseClick(dock->resetButton(), Qt::LeftButton);
        QCOMPARE(dock->peak(), dock->score());
    }

    // A line over a known 100 µm calibrates; the scale bar's 100 µm then
    // measures the same on the sensor after a sub-sampling change, in the
    // overlay's geometry and in the pixels drawn; captures carry the
    // calibration as their resolution and the bar only when asked.
    void calibratedScaleBarKeepsItsLengthAcrossSubSampling() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(QTest::qWaitForWindowExposed(rig.picture()->window()));
        QVERIFY(!rig.table().isEnabled(cmd::ScaleBar));
        // A sixth of the picture's width: the bar's fifth of it is then 100 µm.
        const QPoint from(10, 100), to(10 + rig.picture()->width() / 6, 100);
        const double pixels = rig.windowLength(from, to);
        QVERIFY(pixels > 50);
        QVERIFY(rig.run(cmd::Calibrate));
        answerCalibrate(100, QStringLiteral("\u00b5m"), QStringLiteral("10x"));
        rig.drag(from, to);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        const double micronsPerPixel = 100 / pixels;
        QCOMPARE(rig.analysis().pixelsPerMetre(1), int(std::lround(1e6 / micronsPerPixel)));
        QVERIFY(rig.table().isEnabled(cmd::ScaleBar));

        QVERIFY(rig.run(cmd::ScaleBar));
        QVERIFY(rig.run(cmd::ClippingWarning));
        for (int d : {1, 2}) {
            if (d == 2) QVERIFY(rig.run(cmd::SubSample2));
            LiveOverlay::Result r;
            QVERIFY(shownFrame(rig, [&] {
                r = rig.analysis().overlayResult();
                return r.decimation == d && r.barPixels > 0;
            }));
            QCOMPARE(r.barLength, 100.0);
            const double right = 100 / (micronsPerPixel * d);
            QVERIFY2(std::abs(r.barPixels - right) <= 1,
                     qPrintable(QStringLiteral("%1 %2").arg(r.barPixels).arg(right)));
        }

        // The paused picture is the one shown, bar included, and its
        // resolution is that of its sub-sampling.
        QVERIFY(rig.run(cmd::PauseVideo));
        QVERIFY(rig.run(cmd::OneFrame));
        QCOMPARE(rig.stills.size(), size_t(1));
        QCOMPARE(rig.stills[0].width(), int(rig.camera().capInfo().Width / 2));
        const double right = 100 / (micronsPerPixel * 2);
        QVERIFY2(std::abs(barRun(rig.stills[0]) - right) <= 1, qPrintable(QString::number(barRun(rig.stills[0]))));
        QCOMPARE(rig.resolutions[0], int(std::lround(1e6 / (micronsPerPixel * 2))));
        QVERIFY(rig.run(cmd::PauseVideo));

        // A live capture takes the full window: the bar only when burnt in.
        QVERIFY(!rig.table().isChecked(cmd::BurnScaleBar));
        QVERIFY(rig.run(cmd::OneFrame));
        QCOMPARE(rig.stills[1].width(), int(rig.camera().capInfo().Width));
        QCOMPARE(whitePixels(rig.stills[1]), 0);
        QCOMPARE(rig.resolutions[1], int(std::lround(1e6 / micronsPerPixel)));
        QVERIFY(rig.run(cmd::BurnScaleBar));
        QVERIFY(rig.run(cmd::OneFrame));
        QVERIFY2(std::abs(barRun(rig.stills[2]) - 100 / micronsPerPixel) <= 1,
                 qPrintable(QString::number(barRun(rig.stills[2]))));

        // "&Frames" into files: each BMP holds the resolution.
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/");
        rig.live->stillCapture().setFolderPicker([&](QWidget*) { return folder; });
        QTimer::singleShot(0, [] {
            for (int i = 0; i < 500; ++i) {
                if (auto* d = qobject_cast<CaptureFrameDialog*>(QApplication::activeModalWidget())) {
                    d->findChildren<QLineEdit*>()[0]->setText(QStringLiteral("2"));
                    d->findChild<QCheckBox*>()->setChecked(true);
                    d->findChild<QPushButton*>()->click();
                    d->accept();
                    return;
                }
                QTest::qWait(10);
            }
        });
        QVERIFY(rig.run(cmd::Frames));
        for (int i = 0; i < 2; ++i) {
            QFile bmp(folder + QStringLiteral("Capture%1.bmp").arg(i));
            QVERIFY2(bmp.open(QIODevice::ReadOnly), qPrintable(bmp.fileName()));
            const QByteArray header = bmp.read(54);
            QCOMPARE(header.size(), 54);
            for (int at : {38, 42}) {
                uint32_t v = 0;
                for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(header[at + k])) << (8 * k);
                QCOMPARE(int(v), int(std::lround(1e6 / micronsPerPixel)));
            }
        }
    }

    // A measured line reads in the calibration's unit, and the same stretch of
    // the sensor reads the same after a sub-sampling change.
    // Calibrate says what it waits for; Esc drops it and stays out of full screen.
    void calibrateSaysWhatToDoAndEscapeCancelsIt() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(rig.run(cmd::Calibrate));
        QCOMPARE(rig.analysis().drag(), LiveAnalysis::Drag::Calibrate);
        QVERIFY2(rig.live->statusBar()->currentMessage().contains(QStringLiteral("drag a line over a known length")),
                 qPrintable(rig.live->statusBar()->currentMessage()));
        QTest::keyClick(&rig.live->view(), Qt::Key_Escape);
        QCOMPARE(rig.analysis().drag(), LiveAnalysis::Drag::None);
        QVERIFY(!rig.frame->fullScreenOn());
        QVERIFY(rig.live->statusBar()->currentMessage().isEmpty());
        // Without a calibration pending, Esc is full screen's again.
        QTest::keyClick(&rig.live->view(), Qt::Key_Escape);
        QVERIFY(rig.frame->fullScreenOn());
        QTest::keyClick(&rig.live->view(), Qt::Key_Escape);
        QVERIFY(!rig.frame->fullScreenOn());
    }

    void measureReadsInTheCalibrationsUnit() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(QTest::qWaitForWindowExposed(rig.picture()->window()));
        QVERIFY(rig.run(cmd::Measure));
        QVERIFY(rig.table().isChecked(cmd::Measure));
        const QPoint from(40, 40), to(200, 160);
        rig.drag(from, to);
        QCOMPARE(rig.analysis().measurement(), QStringLiteral("%1 px").arg(rig.windowLength(from, to), 0, 'f', 1));

        QVERIFY(rig.run(cmd::Calibrate));
        answerCalibrate(0.5, QStringLiteral("mm"), QStringLiteral("4x"));
        rig.drag(QPoint(10, 10), QPoint(110, 10));
        const double mmPerPixel = 0.5 / rig.windowLength(QPoint(10, 10), QPoint(110, 10));
        // Back to measuring once calibrated.
        QCOMPARE(rig.analysis().drag(), LiveAnalysis::Drag::Measure);
        for (int d : {1, 4}) {
            if (d == 4) {
                QVERIFY(rig.run(cmd::SubSample4));
                QTRY_COMPARE(rig.picture()->width(), int(rig.camera().capInfo().Width / 4));
            }
            const QPoint a = from / d, b = to / d;
            rig.drag(a, b);
            QCOMPARE(rig.analysis().measurement(),
                     QStringLiteral("%1 mm").arg(rig.windowLength(a, b) * mmPerPixel, 0, 'g', 4));
        }
    }

    // Calibrations are named and stored: the list offers each, the one
    // chosen is used, and both survive a restart; a cancelled calibration
    // stores nothing.
    void namedCalibrationsAreChosenAndSurviveARestart() {
        double perPixel10 = 0;
        {
            Rig rig;
            QVERIFY(rig.live);
            QVERIFY(QTest::qWaitForWindowExposed(rig.picture()->window()));
            QMenu* list = rig.analysis().calibrationMenu();
            QString checked;
            QCOMPARE(offered(list, &checked), QStringList());
            const struct {
                QPoint to;
                double length;
                QString name;
                bool ok;
            } lines[] = {{{210, 50}, 200, QStringLiteral("10x"), true},
                         {{90, 50}, 50, QStringLiteral("40x"), true},
                         {{150, 50}, 7, QStringLiteral("cancelled"), false}};
            for (const auto& l : lines) {
                QVERIFY(rig.run(cmd::Calibrate));
                answerCalibrate(l.length, QStringLiteral("\u00b5m"), l.name, l.ok);
                rig.drag(QPoint(10, 50), l.to);
                QCOMPARE(rig.analysis().drag(), LiveAnalysis::Drag::None);
            }
            perPixel10 = 200 / rig.windowLength(QPoint(10, 50), QPoint(210, 50));
            const double perPixel40 = 50 / rig.windowLength(QPoint(10, 50), QPoint(90, 50));
            QCOMPARE(offered(list, &checked), (QStringList{QStringLiteral("10x"), QStringLiteral("40x")}));
            QCOMPARE(checked, QStringLiteral("40x"));
            QCOMPARE(rig.analysis().pixelsPerMetre(1), int(std::lround(1e6 / perPixel40)));
            choose(list, QStringLiteral("10x"));
            QCOMPARE(rig.analysis().pixelsPerMetre(2), int(std::lround(1e6 / (perPixel10 * 2))));
        }
        Rig again;
        QVERIFY(again.live);
        QString checked;
        QCOMPARE(offered(again.analysis().calibrationMenu(), &checked),
                 (QStringList{QStringLiteral("10x"), QStringLiteral("40x")}));
        QCOMPARE(checked, QStringLiteral("10x"));
        QVERIFY(again.table().isEnabled(cmd::ScaleBar));
        QCOMPARE(again.analysis().pixelsPerMetre(1), int(std::lround(1e6 / perPixel10)));
    }

    // With a dock beside it, a picture wider than the view scrolls to its
    // last column instead of being cut off.
    void aDockedPictureScrollsToItsEdge() {
        Rig rig;
        QVERIFY(rig.live);
        QVERIFY(rig.run(cmd::CaptureSizeFirst + 6));  // 1280 x 1024
        QVERIFY(rig.run(cmd::Histogram));
        QWidget* viewport = rig.live->view().viewport();
        QScrollBar* h = rig.live->view().horizontalScrollBar();
        QTRY_COMPARE(rig.picture()->width(), 1280);
        QTRY_VERIFY(viewport->width() < 1280);
        QCOMPARE(h->maximum(), 1280 - viewport->width());
        h->setValue(h->maximum());
        QTRY_COMPARE(rig.picture()->geometry().right(), viewport->width() - 1);
        QCOMPARE(rig.viewWin().X, -h->maximum());
    }

    // The library's own cross marks stay on the picture when an overlay of
    // the analysis tools comes and goes.
    void crossMarksOutliveAnOverlay() {
        Rig rig;
        QVERIFY(rig.live);
        QWidget* picture = rig.picture();
        QVERIFY(QTest::qWaitForWindowExposed(picture->window()));
        QWindow* window = picture->window()->windowHandle();
        const QPoint spot(160, 120);
        // "CROSS LINE" from the picture's context menu, then a click places a mark.
        bool picked = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                    for (QAction* a : m->actions())
                        if (a->text() == QStringLiteral("CROSS LINE")) {
                            a->trigger();
                            m->close();
                            picked = true;
                        }
        });
        QTest::mouseClick(window, Qt::RightButton, {}, picture->mapTo(picture->window(), spot));
        QTRY_VERIFY(picked);

        // Pixels around the mark that differ clearly from a picture without it.
        QVERIFY(rig.run(cmd::OneFrame));
        const QImage bare = rig.stills.back();
        const QPoint at = rig.framePixel(spot, 1);
        auto marked = [&](const QImage& still) {
            int n = 0;
            for (int y = at.y() - 16; y < at.y() + 16; ++y)
                for (int x = at.x() - 16; x < at.x() + 16; ++x) {
                    const QColor a = bare.pixelColor(x, y), b = still.pixelColor(x, y);
                    n += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >
                         120;
                }
            return n;
        };
        QTest::mouseClick(window, Qt::LeftButton, {}, picture->mapTo(picture->window(), spot));
        QVERIFY(rig.run(cmd::OneFrame));
        const int withMark = marked(rig.stills.back());
        QVERIFY2(withMark > 20, qPrintable(QString::number(withMark)));

        QVERIFY(rig.run(cmd::ClippingWarning));
        QVERIFY(rig.run(cmd::ClippingWarning));
        QVERIFY(rig.run(cmd::OneFrame));
        QVERIFY2(marked(rig.stills.back()) > withMark / 2, qPrintable(QString::number(marked(rig.stills.back()))));
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(LiveAnalysisTest)
#include "live_analysis_test.moc"
