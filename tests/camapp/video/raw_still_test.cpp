// "Save &Raw Frame..." and the 16-bit average of "F&ilter Frame" through the
// live-video window's commands against the in-process simulated camera; the
// files read back with libtiff (and dcraw when installed). The 640 x 480
// window lies below the scene's moving object, so separate grabs agree.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <tiffio.h>

#include <functional>
#include <memory>
#include <vector>

#include "camera/camera_session.h"
#include "media/media_tools.h"
#include "recording_sink.h"
#include "shell/command_ids.h"
#include "support/live_window_rig.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"
#include "video/filter_frame_dialog.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

using namespace tarn::app;

namespace {

// Message boxes recorded; save dialogs answered with `next`.
struct SaveSink : RecordingSink {
    // Records the filter string of every save dialog and answers with `next`; `next` stays empty
    // until a test sets it, and the filter test treats that empty answer as a cancelled dialog.
    QString saveFileName(QWidget*, const QString&, const QString& filter, QString*) override {
        filters << filter;
        return next;
    }
    QString next;
    // One entry per save dialog shown, so its size counts how often a file name was asked for.
    QStringList filters;
};

// The live window whose pictures are kept as upright images.
struct Rig : tarn::test::LiveWindowRig {
    // Builds the live window through the rig's factory and gives it an image opener, so pictures
    // land in `opened` instead of opening windows.
    Rig()
        : LiveWindowRig([this](MainFrame& f) {
              auto* w = new VideoFrame(f);
              w->setImageOpener(
                  [this](const unsigned char* rgb, int width, int height, int stride, const QString&, int) {
                      // QImage here only wraps the caller's buffer with its stride; mirrored()
                      // returns a new image that owns its pixels and has its rows flipped upright,
                      // so each kept picture outlives the buffer. Returning true reports the open
                      // as done.
                      opened.push_back(QImage(rgb, width, height, stride, QImage::Format_BGR888).mirrored());
                      return true;
                  });
              return w;
          }) {}
    std::vector<QImage> opened;
};

// Deleter for Tiff, so the file is closed when the handle leaves scope, also when a failed QVERIFY
// returns early from the test.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// Reads an ASCII tag into a QString; an absent tag or a null string gives an empty QString, which
// is why the serial check also asserts the serial is not empty.
QString text(TIFF* t, uint32_t tag) {
    char* s = nullptr;
    return TIFFGetField(t, tag, &s) && s ? QString::fromLatin1(s) : QString();
}

}  // namespace

class RawStillTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test function gets a new TempHome and cleanup drops it, so settings saved by one test
    // never reach the next.
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() { home_.reset(); }

    // Saves a still as DNG, compares it byte for byte with a grab the test makes itself, then
    // checks the overwrite question and a failed write.
    void rawFrameGoesIntoADngAsTheCameraDeliversIt() {
        SaveSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.run(cmd::CaptureSizeFirst + 2));  // 640 x 480
        QVERIFY(rig.run(cmd::SubSample2));            // stills ignore the sub-sampling
        tarn::test::TempDir dir;
        // No extension: the command adds ".dng", so the file read later is raw1.dng.
        sink.next = QString::fromStdString(dir.file("raw1"));
        QVERIFY(rig.run(cmd::SaveRawFrame));
        QVERIFY2(sink.texts.isEmpty(), qPrintable(sink.texts.join('\n')));
        QCOMPARE(sink.filters.size(), 1);
        QVERIFY(sink.filters[0].contains(QStringLiteral("*.dng")));
        const std::string path = dir.file("raw1.dng");

        // The camera's raw frame of the same window, taken by the test.
        CapInfo cap = rig.camera().capInfo();
        // The test's grab must be full size like the still, so the decimation bit set by
        // SubSample2 is cleared; for the same reason the description must say decimation=1.
        cap.Control &= uint8_t(~QN_CONTROL_DECIMATION);
        std::vector<uint8_t> raw(size_t(cap.Width) * cap.Height);
        cap.Buffer = raw.data();
        QCOMPARE(QN_Usb2GetRawData(rig.camera().handle(), &cap), 0);

        Tiff t(TIFFOpen(path.c_str(), "r"));
        QVERIFY(t);
        uint32_t w = 0, h = 0;
        uint16_t photometric = 0;
        TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        QCOMPARE(w, 640u);
        QCOMPARE(h, 480u);
        QCOMPARE(photometric, uint16_t(PHOTOMETRIC_CFA));
        QCOMPARE(text(t.get(), TIFFTAG_CAMERASERIALNUMBER), rig.camera().serial());
        QVERIFY(!rig.camera().serial().isEmpty());
        QCOMPARE(text(t.get(), TIFFTAG_SOFTWARE), QStringLiteral("tarnapp"));
        // Built from the test's own capture info; startsWith allows more fields after the trailing
        // space.
        const QString expected = QStringLiteral("exposure=%1 gain=%2,%3,%4 x=%5 y=%6 decimation=1 ")
                                     .arg(cap.Exposure)
                                     .arg(cap.Gain[0])
                                     .arg(cap.Gain[1])
                                     .arg(cap.Gain[2])
                                     .arg(cap.HorizontalOffset)
                                     .arg(cap.VerticalOffset);
        QVERIFY2(text(t.get(), TIFFTAG_IMAGEDESCRIPTION).startsWith(expected),
                 qPrintable(text(t.get(), TIFFTAG_IMAGEDESCRIPTION)));
        std::vector<uint8_t> mosaic(raw.size());
        // Each scanline is w bytes placed at y * w, so the buffer fills in sensor order;
        // TIFFReadScanline returns 1 on success.
        for (uint32_t y = 0; y < h; ++y) QCOMPARE(TIFFReadScanline(t.get(), mosaic.data() + size_t(y) * w, y, 0), 1);
        QVERIFY(mosaic == raw);
        if (std::system("command -v dcraw >/dev/null") == 0) {
            const std::string info = tarn::test::run("dcraw -i -v '" + path + "' 2>&1");
            QVERIFY2(info.find("Filter pattern: RG/GB") != std::string::npos, info.c_str());
        }

        // The same name again: ".dng" makes it a file the dialog did not ask
        // about, so the question comes here, and No keeps the first frame.
        const QByteArray first = [&] {
            QFile f(QString::fromStdString(path));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!first.isEmpty());
        QVERIFY(sink.questions.isEmpty());
        QVERIFY(rig.run(cmd::SaveRawFrame));
        QCOMPARE(sink.questions.size(), 1);
        QVERIFY2(sink.questions[0].contains(QStringLiteral("raw1.dng already exists")), qPrintable(sink.questions[0]));
        QFile again(QString::fromStdString(path));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), first);
        QVERIFY(sink.texts.isEmpty());

        // A folder that is not there: said so, nothing written.
        sink.next = QString::fromStdString(dir.file("gone/raw2.dng"));
        // run still returns true: the failed write is reported by a message box, not by the
        // command's result.
        QVERIFY(rig.run(cmd::SaveRawFrame));
        QCOMPARE(sink.texts.size(), 1);
        QVERIFY(sink.texts[0].startsWith(QStringLiteral("The raw frame could not be written to ")));
        QVERIFY(!QFile::exists(sink.next));
    }

    // Averages two frames with the 16-bit box ticked, checks the TIFF against the opened 8-bit
    // picture, then unticks the box.
    void filterFrameKeepsTheAverageAtSixteenBits() {
        SaveSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.run(cmd::CaptureSizeFirst + 2));  // 640 x 480
        tarn::test::TempDir dir;
        // The command blocks in the dialog's own event loop, so the zero timer fires inside it; it
        // polls up to 500 times with 10 ms waits for the FilterFrameDialog, sets the count to 2
        // and the box, and accepts. With no dialog it gives up silently.
        auto filter = [](bool keep16) {
            QTimer::singleShot(0, [keep16] {
                for (int i = 0; i < 500; ++i) {
                    if (auto* d = qobject_cast<FilterFrameDialog*>(QApplication::activeModalWidget())) {
                        d->findChild<QLineEdit*>()->setText(QStringLiteral("2"));
                        d->findChild<QCheckBox*>()->setChecked(keep16);
                        d->accept();
                        return;
                    }
                    QTest::qWait(10);
                }
            });
        };

        // Cancelling the file dialog cancels the command.
        filter(true);
        // `next` is still empty here, so the save dialog returns nothing: no picture opens and the
        // preview keeps running.
        QVERIFY(rig.run(cmd::FilterFrame));
        QVERIFY(rig.opened.empty());
        QVERIFY(rig.camera().started());

        sink.next = QString::fromStdString(dir.file("avg"));
        filter(true);
        QVERIFY(rig.run(cmd::FilterFrame));
        QCOMPARE(rig.opened.size(), size_t{1});
        QVERIFY2(sink.texts.isEmpty(), qPrintable(sink.texts.join('\n')));
        const QImage& picture = rig.opened[0];
        Tiff t(TIFFOpen(dir.file("avg.tif").c_str(), "r"));
        QVERIFY(t);
        uint32_t w = 0, h = 0;
        uint16_t bits = 0, samples = 0;
        TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        QCOMPARE(QSize(int(w), int(h)), picture.size());
        QCOMPARE(bits, uint16_t(16));
        QCOMPARE(samples, uint16_t(3));
        // Two equal frames of a still scene: the 8-bit picture times 257.
        std::vector<uint16_t> row(size_t(w) * 3);
        int wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
            QCOMPARE(TIFFReadScanline(t.get(), row.data(), y, 0), 1);
            for (uint32_t x = 0; x < w; ++x) {
                const QRgb p = picture.pixel(int(x), int(y));
                // Both frames are equal, so the 16-bit average of an 8-bit value v is v * 257,
                // which maps 255 to 65535 and 128 to 32896.
                wrong += row[3 * x] != qRed(p) * 257 || row[3 * x + 1] != qGreen(p) * 257 ||
                         row[3 * x + 2] != qBlue(p) * 257;
            }
        }
        QCOMPARE(wrong, 0);

        // Without the box no file is asked for.
        filter(false);
        QVERIFY(rig.run(cmd::FilterFrame));
        QCOMPARE(rig.opened.size(), size_t{2});
        // The picture count rises to 2 but the filter count stays at 2, from the cancelled and the
        // saved run: unticked, no save dialog came.
        QCOMPARE(sink.filters.size(), 2);
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(RawStillTest)
#include "raw_still_test.moc"
