// Still capture and AVI recording through the live-video window's commands,
// against the in-process simulated camera. Modal dialogs are driven from
// queued calls; AVI files are read back with ffprobe and ffmpeg, BMP files
// with ImageMagick.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QFile>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "camera/camera_session.h"
#include "media/media_tools.h"
#include "recording_sink.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "support/live_window_rig.h"
#include "support/small_disk.h"
#include "support/temp_home.h"
#include "video/avi_recording.h"
#include "video/capture_frame_dialog.h"
#include "video/filter_frame_dialog.h"
#include "video/still_capture.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

using namespace tarn::app;

namespace {

// One still handed to the window's image opener: its title, the upright picture, and the
// pixels-per-metre value passed along (3780 for One Frame, 0 for filtered and flash stills in the
// tests below).
struct Opened {
    QString title;
    QImage image;
    int pixelsPerMetre;
};

// The live window whose still captures are kept as images with their titles.
struct Rig : tarn::test::LiveWindowRig {
    // Same rig shape as the raw test, but the opener also keeps each title and pixels-per-metre
    // value, so naming and resolution can be checked.
    Rig()
        : LiveWindowRig([this](MainFrame& f) {
              auto* w = new VideoFrame(f);
              w->setImageOpener(
                  [this](const unsigned char* rgb, int width, int height, int stride, const QString& t, int ppm) {
                      // Bottom-up rows: the image upright is the mirror of the buffer's order.
                      opened.push_back({t, QImage(rgb, width, height, stride, QImage::Format_BGR888).mirrored(), ppm});
                      return true;
                  });
              return w;
          }) {}
    // 1280 x 1024 with the given sub-sampling command.
    void window1280(int subSample) {
        // CaptureSizeFirst + 6 must give a 1280-wide window; the width is checked after the
        // sub-sampling command, showing sub-sampling does not change the window width.
        QVERIFY(run(cmd::CaptureSizeFirst + 6));
        QVERIFY(run(subSample));
        QCOMPARE(camera().capInfo().Width, 1280u);
    }

    std::vector<Opened> opened;
};

// Runs fn on the next modal dialog of type T once it is shown.
template <typename T>
void whenModal(std::function<void(T*)> fn) {
    // The zero timer runs once run() has entered the dialog's modal loop; each qWait lets events
    // flow so the dialog can appear. It tries 500 times at 10 ms, about 5 s, then only warns, so a
    // test needing the handler to have run must check for itself, as `seen` does.
    QTimer::singleShot(0, [fn] {
        for (int i = 0; i < 500; ++i) {
            if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
                fn(d);
                return;
            }
            QTest::qWait(10);
        }
        qWarning("no modal dialog came");
    });
}

// Compares size, control bits, exposure and offsets but not gains; tests use it to show a capture
// left the camera's settings as they were.
bool sameCap(const CapInfo& a, const CapInfo& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Control == b.Control && a.Exposure == b.Exposure &&
           a.HorizontalOffset == b.HorizontalOffset && a.VerticalOffset == b.VerticalOffset;
}

}  // namespace

class StillCaptureTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<TempHome>(); }
    // Also clears QN_CAMERA_DIR, so a camera folder set during one test is not seen by the next.
    void cleanup() {
        qunsetenv("QN_CAMERA_DIR");
        home_.reset();
    }

    // One Frame paused and running, Filter Frame with a refused count, and Auto Flash, each
    // checked for size, title, resolution and unchanged settings.
    void oneFrameAndFilterFrameSizesTitlesAndSettings() {
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        rig.window1280(cmd::SubSample4);
        const CapInfo before = rig.camera().capInfo();

        // Paused: the frozen preview frame, 320 x 256.
        QVERIFY(rig.run(cmd::PauseVideo));
        QVERIFY(rig.run(cmd::OneFrame));
        QCOMPARE(rig.opened.size(), size_t{1});
        // The paused still is the sub-sampled preview: 1280 / 4 = 320 and 1024 / 4 = 256.
        QCOMPARE(rig.opened[0].image.size(), QSize(320, 256));
        QVERIFY(sameCap(rig.camera().capInfo(), before));
        // Running: the whole window, whatever the sub-sampling.
        QVERIFY(rig.run(cmd::StartVideo));
        QVERIFY(rig.run(cmd::OneFrame));
        QVERIFY(rig.run(cmd::OneFrame));
        QCOMPARE(rig.opened.size(), size_t{3});
        QCOMPARE(rig.opened[1].image.size(), QSize(1280, 1024));
        QCOMPARE(rig.opened[0].title, QStringLiteral("Capture0"));
        // Titles count stills across pause and run: the third One Frame is Capture2.
        QCOMPARE(rig.opened[2].title, QStringLiteral("Capture2"));
        for (const Opened& o : rig.opened) QCOMPARE(o.pixelsPerMetre, 3780);
        QVERIFY(sameCap(rig.camera().capInfo(), before));

        // The average of two frames; the count is checked first.
        whenModal<FilterFrameDialog>([&](FilterFrameDialog* d) {
            auto* edit = d->findChild<QLineEdit*>();
            edit->setText(QStringLiteral("11"));
            d->accept();
            QVERIFY(d->isVisible());
            edit->setText(QStringLiteral("2"));
            d->accept();
        });
        QVERIFY(rig.run(cmd::FilterFrame));
        QCOMPARE(sink.texts, QStringList{QStringLiteral("Please enter an integer between 1 and 10.")});
        QCOMPARE(rig.opened.size(), size_t{4});
        QCOMPARE(rig.opened[3].title, QStringLiteral("Filter0"));
        // Filtered stills carry no resolution, unlike One Frame's 3780.
        QCOMPARE(rig.opened[3].pixelsPerMetre, 0);
        QCOMPARE(rig.opened[3].image.size(), QSize(1280, 1024));
        QVERIFY(rig.camera().started() && !rig.camera().paused());
        QVERIFY(sameCap(rig.camera().capInfo(), before));

        // Auto flash ends with the preview running with the settings it had.
        QVERIFY(rig.run(cmd::AutoPhotoFlash));
        QCOMPARE(rig.opened.back().title, QStringLiteral("Snap Window-0"));
        QCOMPARE(rig.opened.back().pixelsPerMetre, 0);
        QCOMPARE(rig.opened.back().image.size(), QSize(1280, 1024));
        QVERIFY(rig.camera().started());
        QVERIFY(sameCap(rig.camera().capInfo(), before));
        // ... and the camera is asked for sub-sampled frames again.
        const uint64_t served = rig.sim.framesServed(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.sim.framesServed(0) >= served + 2, 10000);
        QCOMPARE(rig.sim.lastCommand(0)->capInfo.control & QN_CONTROL_DECIMATION,
                 before.Control & QN_CONTROL_DECIMATION);
    }

    // Frame series to BMP files: the dialog's checks in order, exact file names and count, and one
    // message listing files that could not be written.
    void framesIntoFilesWithOneSeparatorAndFailuresNamed() {
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.run(cmd::CaptureSizeFirst + 2));  // 640 x 480
        tarn::test::TempDir dir;
        // The folder ends in '/' and files are expected at folder + "shot0.bmp", so the command
        // must not add a second separator.
        const QString folder = QString::fromStdString(dir.file("shots")) + QStringLiteral("/");
        QVERIFY(QDir().mkpath(folder));

        // The dialog's folder button then returns this folder without a native dialog.
        rig.window()->stillCapture().setFolderPicker([&](QWidget*) { return folder; });
        whenModal<CaptureFrameDialog>([&](CaptureFrameDialog* d) {
            auto edits = d->findChildren<QLineEdit*>();
            d->findChild<QCheckBox*>()->setChecked(true);
            // edits[0] is the frame count and edits[1] the name prefix; 101 is refused first, then
            // 3 is refused until the button has chosen a folder.
            edits[0]->setText(QStringLiteral("101"));
            edits[1]->setText(QStringLiteral("shot"));
            d->accept();  // out of range
            edits[0]->setText(QStringLiteral("3"));
            d->accept();  // no folder yet
            QVERIFY(d->isVisible());
            d->findChild<QPushButton*>()->click();
            d->accept();
        });
        QVERIFY(rig.run(cmd::Frames));
        QCOMPARE(sink.texts, (QStringList{QStringLiteral("Please enter an integer between 1 and 100."),
                                          QStringLiteral("Please select path to save")}));
        // shot0 to shot2 must exist at 640 x 480 as ImageMagick reads them, and shot3 must not:
        // exactly the count asked for.
        for (int i = 0; i < 3; ++i) {
            const QString file = folder + QStringLiteral("shot%1.bmp").arg(i);
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(
                QString::fromStdString(tarn::test::run("identify -format '%w %h' '" + file.toStdString() + "' 2>&1")),
                QStringLiteral("640 480"));
        }
        QVERIFY(!QFile::exists(folder + QStringLiteral("shot3.bmp")));

        // A folder that is gone by then: the files not written are named once.
        sink.texts.clear();
        // The folder is removed after the button chose it, so every write fails; the names
        // expected are Capture0.bmp and Capture1.bmp, both in a single message.
        whenModal<CaptureFrameDialog>([&](CaptureFrameDialog* d) {
            d->findChildren<QLineEdit*>()[0]->setText(QStringLiteral("2"));
            d->findChild<QCheckBox*>()->setChecked(true);
            d->findChild<QPushButton*>()->click();
            QDir(folder).removeRecursively();
            d->accept();
        });
        QVERIFY(rig.run(cmd::Frames));
        QCOMPARE(sink.texts.size(), 1);
        QVERIFY(sink.texts[0].contains(QStringLiteral("Capture0.bmp")));
        QVERIFY(sink.texts[0].contains(QStringLiteral("Capture1.bmp")));
    }

    // Runs the series once into windows and once into files.
    void aFrameSeriesStopsWithWhatItHasWhenTheCameraGoes_data() {
        QTest::addColumn<bool>("toDisk");
        QTest::newRow("windows") << false;
        QTest::newRow("files") << true;
    }
    void aFrameSeriesStopsWithWhatItHasWhenTheCameraGoes() {
        QFETCH(bool, toDisk);
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.run(cmd::CaptureSizeFirst));  // 320 x 240
        tarn::test::TempDir dir;
        const QString folder = QString::fromStdString(dir.file("shots")) + QStringLiteral("/");
        QVERIFY(QDir().mkpath(folder));
        rig.window()->stillCapture().setFolderPicker([&](QWidget*) { return folder; });
        whenModal<CaptureFrameDialog>([&](CaptureFrameDialog* d) {
            auto edits = d->findChildren<QLineEdit*>();
            edits[0]->setText(QStringLiteral("100"));
            d->findChild<QCheckBox*>()->setChecked(toDisk);
            if (toDisk) {
                edits[1]->setText(QStringLiteral("shot"));
                d->findChild<QPushButton*>()->click();
            }
            d->accept();
        });
        // The camera is pulled once three frames are taken.
        auto taken = [&] { return toDisk ? int(QDir(folder).entryList(QDir::Files).size()) : int(rig.opened.size()); };
        // run() blocks until the series ends, so this zero-interval timer checks on every
        // event-loop pass; after three frames it stops itself and unplugs the camera on slot 0.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (taken() < 3) return;
            watch.stop();
            rig.sim.unplug(0);
        });
        watch.start(0);
        QVERIFY(rig.run(cmd::Frames));
        // An inactive timer shows the unplug happened during the series.
        QVERIFY(!watch.isActive());
        const int n = taken();
        // More than three frames may arrive before the unplug takes effect, but fewer than the 100
        // asked show the series stopped early.
        QVERIFY2(n >= 3 && n < 100, qPrintable(QString::number(n)));
        QVERIFY(rig.camera().away());
        QCOMPARE(sink.texts.size(), 1);
        const QString& text = sink.texts.front();
        QVERIFY2(
            text.startsWith(
                QStringLiteral("Camera QN2SIM0000 was disconnected: the frame series stopped after %1 of 100 frames.")
                    .arg(n)),
            qPrintable(text));
        // Only the file run has names to check: the message spans shot0 to shot(n-1), and the last
        // file is a whole 320 x 240 picture.
        if (!toDisk) return;
        const QString last = folder + QStringLiteral("shot%1.bmp").arg(n - 1);
        QVERIFY2(text.contains(folder + QStringLiteral("shot0.bmp to ") + last), qPrintable(text));
        QCOMPARE(QString::fromStdString(tarn::test::run("identify -format '%w %h' '" + last.toStdString() + "' 2>&1")),
                 QStringLiteral("320 240"));
    }

    // Two rigs in the same TempHome: the first run's count, box and folder must be offered again
    // by the second.
    void framesDialogRemembersItsChoicesAndShowsTheFolder() {
        RecordingSink sink;
        tarn::test::TempDir dir;
        const QString folder = QString::fromStdString(dir.file("shots"));
        QVERIFY(QDir().mkpath(folder));
        {
            Rig rig;
            QVERIFY(rig.connect());
            rig.window()->stillCapture().setFolderPicker([&](QWidget*) { return folder; });
            whenModal<CaptureFrameDialog>([&](CaptureFrameDialog* d) {
                auto* shown = d->findChild<QLabel*>(QStringLiteral("folder"));
                QVERIFY(shown);
                d->findChildren<QLineEdit*>()[0]->setText(QStringLiteral("2"));
                d->findChild<QCheckBox*>()->setChecked(true);
                d->findChild<QPushButton*>()->click();
                // The label shows the picked folder with native separators as soon as the button
                // returns.
                QCOMPARE(shown->text(), QDir::toNativeSeparators(folder));
                d->accept();
            });
            QVERIFY(rig.run(cmd::Frames));
            // Two frames with the default names end at Capture1.bmp.
            QVERIFY(QFile::exists(folder + QStringLiteral("/Capture1.bmp")));
        }
        // The next start offers the same count, box and folder.
        Rig rig;
        QVERIFY(rig.connect());
        bool seen = false;
        // reject() cancels the series; `seen` proves the handler ran, since whenModal only warns
        // otherwise.
        whenModal<CaptureFrameDialog>([&](CaptureFrameDialog* d) {
            seen = true;
            QCOMPARE(d->findChildren<QLineEdit*>()[0]->text(), QStringLiteral("2"));
            QVERIFY(d->findChild<QCheckBox*>()->isChecked());
            QCOMPARE(d->findChild<QLabel*>(QStringLiteral("folder"))->text(), QDir::toNativeSeparators(folder));
            d->reject();
        });
        QVERIFY(rig.run(cmd::Frames));
        QVERIFY(seen);
        QVERIFY(sink.texts.isEmpty());
    }

    // Recording at 1280 x 1024 with SubSample2: extension rules, toggling, settings held while
    // recording, a still taken meanwhile, and the file's size, format and rate.
    void saveToAviRecordsTheSubSampledStream() {
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        rig.window1280(cmd::SubSample2);
        tarn::test::TempDir dir;
        AviRecording& avi = rig.window()->aviRecording();
        QString chosen = QString::fromStdString(dir.file("take1.mov"));
        avi.setFileChooser([&](QWidget*) { return chosen; });

        // Another extension is refused.
        QVERIFY(rig.run(cmd::SaveToAvi));
        // Exact text, leading space included; the refusal starts no recording.
        QCOMPARE(
            sink.texts,
            QStringList{QStringLiteral(" File Name Error! The file name must end in \".avi\", \".mkv\" or \".mp4\".")});
        QVERIFY(!rig.camera().recording());
        // None at all: the filter's.
        chosen = QString::fromStdString(dir.file("take0"));
        QVERIFY(rig.run(cmd::SaveToAvi));
        QVERIFY(rig.camera().recording());
        QVERIFY(rig.run(cmd::SaveToAvi));
        QVERIFY(!rig.camera().recording());
        QVERIFY(QFile::exists(QString::fromStdString(dir.file("take0.avi"))));
        // Still only the .mov message.
        QCOMPARE(sink.texts.size(), 1);

        // Upper-case .AVI is accepted.
        chosen = QString::fromStdString(dir.file("take1.AVI"));
        QVERIFY(rig.run(cmd::SaveToAvi));
        QVERIFY(rig.camera().recording());
        QVERIFY(rig.frame->commands().isChecked(cmd::SaveToAvi));
        // Size and sub-sampling stay while recording.
        QVERIFY(rig.run(cmd::CaptureSizeFirst + 2));
        QVERIFY(rig.run(cmd::NoSubSample));
        QCOMPARE(rig.camera().capInfo().Width, 1280u);
        QCOMPARE(rig.window()->scaleMode(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(avi.stats().written >= 3, 10000);
        // A still capture meanwhile converts a full-size frame: not written.
        QVERIFY(rig.run(cmd::OneFrame));
        // The still is taken while recording; the pane still reads "Recording " and written frames
        // keep rising past 6.
        QTRY_VERIFY_WITH_TIMEOUT(rig.window()->paneText(3).startsWith(QStringLiteral("Recording ")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(avi.stats().written >= 6, 10000);

        QVERIFY(rig.run(cmd::SaveToAvi));
        QVERIFY(!rig.camera().recording());
        QVERIFY(!rig.frame->commands().isChecked(cmd::SaveToAvi));
        const auto st = avi.stats();
        // A drop is the recorder's answer to a writer starved by load, not a
        // fault here: every frame it took must be in the file.
        QCOMPARE(st.written, st.taken);
        auto info = tarn::test::probe(chosen.toStdString());
        // 640 x 512 is 1280 x 1024 halved by SubSample2.
        QCOMPARE(info["width"], std::string("640"));
        QCOMPARE(info["height"], std::string("512"));
        QCOMPARE(info["pix_fmt"], std::string("bgr24"));
        QCOMPARE(info["nb_read_frames"], std::to_string(st.written));
        // The file's one rate is the take's mean time between consecutive
        // frames, from the frames' own times in the sidecar (the live rate
        // varies with the machine's load).
        std::ifstream sidecar(chosen.toStdString() + ".frames.csv");
        std::string line;
        std::getline(sidecar, line);
        // Skips the header; each line starts seq,ns. Only pairs with consecutive sequence numbers
        // add a gap, so time across a missing frame is left out. Example: 10 gaps over 400000000
        // ns give 1e9 * 10 / 400000000 = 25 fps.
        long long prevSeq = -1, prevNs = 0, gapNs = 0, gaps = 0;
        while (std::getline(sidecar, line)) {
            long long seq = 0, ns = 0;
            QVERIFY(std::sscanf(line.c_str(), "%lld,%lld,", &seq, &ns) == 2);
            if (prevSeq >= 0 && seq == prevSeq + 1) gapNs += ns - prevNs, ++gaps;
            prevSeq = seq, prevNs = ns;
        }
        QVERIFY(gaps > 0);
        const double measured = 1e9 * double(gaps) / double(gapNs);
        // r_frame_rate is "num/den": atof stops at '/' for the numerator, the denominator is read
        // after it and floored at 1. "30000/1001" gives 29.97, which must lie within 1% of the
        // measured rate.
        const std::string& fraction = info["r_frame_rate"];
        const double written =
            std::atof(fraction.c_str()) / std::max(1.0, std::atof(fraction.c_str() + fraction.find('/') + 1));
        QVERIFY2(std::abs(written - measured) <= 0.01 * measured,
                 (fraction + " against " + std::to_string(measured)).c_str());
        // An empty error text means ffmpeg reported no decode errors.
        QCOMPARE(tarn::test::decodeErrors(chosen.toStdString()), std::string());
    }

    // Closing every sub-window while recording must end the recording, disconnect the camera and
    // leave a file with exactly the written frames and no decode errors, without any message.
    void closingTheLiveWindowEndsTheRecordingWithAPlayableFile() {
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.run(cmd::CaptureSizeFirst));  // 320 x 240
        tarn::test::TempDir dir;
        const std::string path = dir.file("closed.avi");
        AviRecording& avi = rig.window()->aviRecording();
        avi.setFileChooser([&](QWidget*) { return QString::fromStdString(path); });
        QVERIFY(rig.run(cmd::SaveToAvi));
        QTRY_VERIFY_WITH_TIMEOUT(avi.stats().written >= 3, 10000);
        rig.frame->mdiArea()->closeAllSubWindows();
        QVERIFY(!rig.camera().recording());
        QVERIFY(!rig.camera().connected());
        QCOMPARE(tarn::test::probe(path)["nb_read_frames"], std::to_string(avi.stats().written));
        QCOMPARE(tarn::test::decodeErrors(path), std::string());
        QVERIFY(sink.texts.isEmpty());
    }

    void aFullDiskEndsTheRecordingWithAWarningWhileThePreviewGoesOn() {
        tarn::test::TempDir dir;
        const QString small = QString::fromStdString(dir.file("small"));
        // A 3 MiB tmpfs; mounting needs root, so otherwise the test is skipped.
        tarn::test::SmallDisk disk(dir.file("small"), "3m");
        if (!disk.mounted()) QSKIP("a full disk is not tested: cannot mount a tmpfs here (needs root)");
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.connect());
        // Each bgr24 frame is 320 * 240 * 3 = 230400 bytes; 3145728 / 230400 is about 13.6.
        QVERIFY(rig.run(cmd::CaptureSizeFirst));  // 320 x 240: about 13 frames fill the disk
        const QString path = small + QStringLiteral("/full.avi");
        AviRecording& avi = rig.window()->aviRecording();
        avi.setFileChooser([&](QWidget*) { return path; });
        QVERIFY(rig.run(cmd::SaveToAvi));
        QVERIFY(rig.camera().recording());
        // Ended by the failed write, not by a command.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.camera().recording(), 30000);
        QVERIFY(!rig.frame->commands().isChecked(cmd::SaveToAvi));
        const auto st = avi.stats();
        QVERIFY(st.failed);
        QVERIFY(st.written > 0);
        // The file is still finished: its frame count equals what was written before the failure.
        QCOMPARE(tarn::test::probe(path.toStdString())["nb_read_frames"], std::to_string(st.written));
        QCOMPARE(tarn::test::decodeErrors(path.toStdString()), std::string());
        QCOMPARE(sink.texts.size(), 1);
        const QString& text = sink.texts.front();
        // One warning naming the file, the frame count kept and the sidecar path.
        QVERIFY2(text.contains(path) && text.contains(QStringLiteral("first %1 frames").arg(st.written)) &&
                     text.contains(small + QStringLiteral("/full.avi.frames.csv")),
                 qPrintable(text));
        // The live picture goes on.
        QN_FrameInfo info{};
        // StructSize is filled in before the call; two reads of Sequence more than 3 apart show
        // frames still arrive after the failure.
        info.StructSize = sizeof info;
        QCOMPARE(QN_Usb2GetFrameInfo(rig.camera().handle(), &info), QN_STATUS_OK);
        const uint64_t before = info.Sequence;
        QTRY_VERIFY_WITH_TIMEOUT(
            QN_Usb2GetFrameInfo(rig.camera().handle(), &info) == QN_STATUS_OK && info.Sequence > before + 3, 30000);
        QVERIFY(rig.camera().connected());
    }

private:
    std::unique_ptr<TempHome> home_;
};

// Qt Test's main runs each private slot, with init and cleanup around each one.
QTEST_MAIN(StillCaptureTest)
#include "still_capture_test.moc"
