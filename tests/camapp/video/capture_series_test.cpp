// "Time-Lapse..." and "Record on Motion..." through the live window's
// commands against the in-process simulated camera (unthrottled: these
// tests count shots and events, not the bus's pace). The dialogs are
// filled in by their runners as a user would type; the files are read back
// with ffprobe and ffmpeg.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "camera/camera_session.h"
#include "media/media_tools.h"
#include "recording_sink.h"
#include "support/live_window_rig.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"
#include "video/motion_recording.h"
#include "video/time_lapse_capture.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

using namespace tarn::app;

namespace {

// Finds the line edit by object name. A failing QVERIFY here fails the test but returns only from
// this helper.
void type(QDialog& d, const char* field, const QString& text) {
    auto* e = d.findChild<QLineEdit*>(QString::fromLatin1(field));
    QVERIFY(e);
    e->setText(text);
}

// The sidecar's lines after the header, split into "written" and the rest.
void countLines(const std::string& path, int& written, int& other) {
    std::ifstream in(path);
    std::string line;
    written = other = 0;
    // Fails if the file is missing or empty. Each later line is counted once: as written when it
    // ends with ",written", otherwise as other, which the tests compare with the shots missed.
    QVERIFY(std::getline(in, line));  // header
    while (std::getline(in, line)) ++(line.ends_with(",written") ? written : other);
}

// Counts the entries of folder, not of its subfolders, whose names start with prefix and end with
// ext.
int filesLike(const std::string& folder, const std::string& prefix, const std::string& ext) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(ext)) ++n;
    }
    return n;
}

struct Rig : tarn::test::LiveWindowRig {
    Rig() : LiveWindowRig({}, true) {}
    // A small window below the scene's moving object: the picture only
    // changes when the test changes it.
    bool stillLive() {
        // Returns false at once if the camera cannot be connected or the size command is refused.
        if (!connect() || !run(cmd::CaptureSizeFirst)) return false;  // 320 x 240
        camera().setOffsets(600, 800);
        // Waits up to 10 s for the measured rate to reach one frame a second, so frames are
        // flowing before any series starts.
        return QTest::qWaitFor([this] { return camera().frameRate() >= 1.0f; }, 10000);
    }
};

}  // namespace

class CaptureSeriesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A fresh TempHome for each test function, released again in cleanup.
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() { home_.reset(); }

    void timeLapseTakesEveryShotWithItsSidecarAndRefusesBadInput() {
        // sink.texts gathers the messages the application shows; each test counts them or matches
        // their text.
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.stillLive());
        tarn::test::TempDir dir;
        TimeLapseCapture& series = rig.window()->timeLapse();
        // Each wrong field gets its own message and keeps the dialog open.
        const struct {
            const char* field;
            const char* text;
            const char* message;
        } wrong[] = {
            {"interval", "soon", "The interval must be a number of seconds from 0.01 to 86400."},
            {"interval", "0", "The interval must be a number of seconds from 0.01 to 86400."},
            {"count", "0", "The number of shots must be a whole number from 1 to 1000000."},
            {"folder", "/no/such/folder", "Choose an existing folder for the shots."},
            {"name", "a/b", "The name must not be empty and must not contain \"/\"."},
        };
        // expected pairs each message with "still open", in the order of wrong[].
        QStringList expected, got;
        for (const auto& w : wrong) expected << QString::fromUtf8(w.message) << QStringLiteral("still open");
        bool shown = false;
        // The runner is called in place of showing the dialog. It fills valid values, tries each
        // wrong one in turn, and returns whether the dialog ended accepted.
        series.setDialogRunner([&](TimeLapseDialog& d) -> bool {
            shown = true;
            type(d, "interval", QStringLiteral("0.25"));
            type(d, "count", QStringLiteral("4"));
            type(d, "folder", QString::fromStdString(dir.path()));
            type(d, "name", QStringLiteral("shot"));
            for (const auto& w : wrong) {
                auto* field = d.findChild<QLineEdit*>(QString::fromLatin1(w.field));
                const QString good = field->text();
                field->setText(QString::fromLatin1(w.text));
                // accept() with a wrong field is refused, so result() stays Rejected and the
                // message reaches the sink.
                d.accept();
                got << sink.texts.join(QLatin1Char('|'))
                    << (d.result() == QDialog::Rejected ? QStringLiteral("still open") : QStringLiteral("closed"));
                // Cleared so that each entry sees only its own message; the good text is restored
                // so that only one field is wrong at a time.
                sink.texts.clear();
                field->setText(good);
            }
            d.findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(1);  // PNG
            d.accept();
            return d.result() == QDialog::Accepted;
        });
        // Running the command calls the runner above; the series starts only if it returns true.
        QVERIFY(rig.run(cmd::TimeLapse));
        QVERIFY(shown);
        QCOMPARE(got, expected);
        QVERIFY(series.running());
        QVERIFY(rig.camera().recording());
        QVERIFY(rig.window()->commands()->isChecked(cmd::TimeLapse));
        // No second consumer of the frames meanwhile.
        QVERIFY(!rig.frame->commands().isEnabled(cmd::SaveToAvi));
        QVERIFY(!rig.window()->commands()->isEnabled(cmd::RecordOnMotion));
        QVERIFY(series.progressWindow() && series.progressWindow()->isVisible());
        QVERIFY(series.progressWindow()
                    ->findChild<QLabel*>(QStringLiteral("progress"))
                    ->text()
                    .contains(QStringLiteral(" of 4 shots taken")));
        // Four shots 0.25 s apart should end well inside the 10 s allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!series.running(), 10000);
        QVERIFY(!rig.camera().recording());
        QVERIFY(!series.progressWindow()->isVisible());
        // A shot whose time passes with no frame (a machine under load) is
        // missed and has a line marked dropped; every other one has its file.
        const auto st = series.stats();
        // The end says what the series holds.
        QCOMPARE(sink.texts.size(), 1);
        for (const QString& part :
             {QStringLiteral("The time-lapse has ended."), QStringLiteral("Shots taken: %1 of 4").arg(st.taken),
              QStringLiteral("Pictures: shot0001.png ... in ") + QString::fromStdString(dir.path()),
              QString::fromStdString(dir.file("shot.png.frames.csv"))})
            QVERIFY2(sink.texts[0].contains(part), qPrintable(sink.texts[0]));
        // The dropped line is in the message exactly when a shot was missed.
        QCOMPARE(sink.texts[0].contains(QStringLiteral("Shots dropped: ")), st.missed > 0);
        // Each of the 4 shots counts once, as taken or as missed.
        QCOMPARE(st.taken + st.missed, 4u);
        QVERIFY(st.taken >= 1);
        // One PNG per shot taken, each 320 wide, the width the CaptureSizeFirst window gives.
        QCOMPARE(filesLike(dir.path(), "shot", ".png"), int(st.taken));
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".png") QCOMPARE(tarn::test::probe(e.path())["width"], std::string("320"));
        int written = 0, other = 0;
        countLines(dir.file("shot.png.frames.csv"), written, other);
        // The sidecar has one line per shot, written or not, matching the stats.
        QCOMPARE(uint64_t(written), st.taken);
        QCOMPARE(uint64_t(other), st.missed);
        // Once the series ends, saving to AVI is enabled again.
        QVERIFY(rig.frame->commands().isEnabled(cmd::SaveToAvi));
    }

    void timeLapseCancelKeepsTheShotsTakenAndALostCameraIsWaitedFor_data() {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("cancel") << false;
        QTest::newRow("camera unplugged and back") << true;
    }
    void timeLapseCancelKeepsTheShotsTakenAndALostCameraIsWaitedFor() {
        QFETCH(bool, unplug);
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.stillLive());
        tarn::test::TempDir dir;
        TimeLapseCapture& series = rig.window()->timeLapse();
        // By duration: 60 s at 0.2 s apart is 300 intervals, so 301 shots counting the first,
        // which is the total the message names.
        series.setDialogRunner([&](TimeLapseDialog& d) -> bool {
            type(d, "interval", QStringLiteral("0.2"));
            d.findChild<QRadioButton*>(QStringLiteral("byDuration"))->setChecked(true);
            type(d, "duration", QStringLiteral("60"));
            type(d, "folder", QString::fromStdString(dir.path()));
            type(d, "name", QStringLiteral("long"));
            d.findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(4);  // one .mkv
            d.accept();
            return d.result() == QDialog::Accepted;
        });
        QVERIFY(rig.run(cmd::TimeLapse));
        // At least two shots must be taken before the camera is unplugged or the series cancelled.
        QTRY_VERIFY_WITH_TIMEOUT(series.stats().taken >= 2, 10000);
        // Pane 3 of the window shows the series' progress while it runs.
        QVERIFY(rig.window()->paneText(3).startsWith(QStringLiteral("Time-lapse: ")));
        const std::string video = dir.file("long.mkv");
        if (unplug) {
            // The shots due while the camera is away are missed; the series
            // waits and goes on when it is back.
            rig.sim.unplug(0);
            // The series reports, by serial, the camera it is waiting for.
            QTRY_VERIFY(series.statusText().contains(QStringLiteral("waiting for camera QN2SIM0000")));
            const uint64_t before = series.stats().taken;
            // 700 ms is about three and a half 0.2 s intervals with no camera, so at least one
            // shot falls due while it is away.
            QTest::qWait(700);
            QVERIFY(series.running());
            rig.sim.replug(0);
            // Two more shots after the replug show that the series went on and did not end.
            QTRY_VERIFY_WITH_TIMEOUT(series.stats().taken >= before + 2, 15000);
            QVERIFY(series.stats().missed >= 1);
            // The grab reopens the camera before the device watch reports it back.
            QTRY_VERIFY_WITH_TIMEOUT(!series.statusText().contains(QStringLiteral("waiting")), 10000);
        }
        // The progress window's first push button is taken as its Cancel button.
        auto* cancel = series.progressWindow()->findChild<QPushButton*>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The click ends the series at once, before any further waiting.
        QVERIFY(!series.running());
        const auto st = series.stats();
        QCOMPARE(sink.texts.size(), 1);
        QVERIFY2(sink.texts[0].startsWith(
                     QStringLiteral("The time-lapse was cancelled.\nShots taken: %1 of 301\n").arg(st.taken)) &&
                     sink.texts[0].contains(QStringLiteral("File: ") + QString::fromStdString(video)),
                 qPrintable(sink.texts[0]));
        if (unplug)
            QVERIFY2(sink.texts[0].contains(QStringLiteral("Shots dropped: %1 (no picture came while camera "
                                                           "QN2SIM0000 was away)")
                                                .arg(st.missed)),
                     qPrintable(sink.texts[0]));
        // Fewer than 301 shots shows that the series was cut short.
        QVERIFY(st.taken >= 2 && st.taken < 301);
        // ffprobe must count one video frame per shot taken, and the file must decode without
        // errors.
        QCOMPARE(tarn::test::probe(video)["nb_read_frames"], std::to_string(st.taken));
        QCOMPARE(tarn::test::decodeErrors(video), std::string());
        int written = 0, other = 0;
        countLines(dir.file("long.mkv.frames.csv"), written, other);
        QCOMPARE(uint64_t(written), st.taken);
        QCOMPARE(uint64_t(other), st.missed);
    }

    // With no replug, the remaining shots fall due with no camera and are missed, and the series
    // ends on its own with a summary.
    void timeLapseThatLosesItsCameraEndsWithASummary() {
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.stillLive());
        tarn::test::TempDir dir;
        TimeLapseCapture& series = rig.window()->timeLapse();
        series.setDialogRunner([&](TimeLapseDialog& d) -> bool {
            type(d, "interval", QStringLiteral("1"));
            type(d, "count", QStringLiteral("5"));
            type(d, "folder", QString::fromStdString(dir.path()));
            type(d, "name", QStringLiteral("lost"));
            d.accept();
            return d.result() == QDialog::Accepted;
        });
        QVERIFY(rig.run(cmd::TimeLapse));
        QTRY_VERIFY_WITH_TIMEOUT(series.stats().taken >= 1, 10000);
        rig.sim.unplug(0);
        // Up to 15 s, since at 1 s apart up to four shots are left to be missed.
        QTRY_VERIFY_WITH_TIMEOUT(!series.running(), 15000);
        const auto st = series.stats();
        QVERIFY(st.missed >= 1);
        // All five shots are accounted for as taken or missed.
        QCOMPARE(st.taken + st.missed, 5u);
        QCOMPARE(sink.texts.size(), 1);
        for (const QString& part :
             {QStringLiteral("The time-lapse has ended."), QStringLiteral("Shots taken: %1 of 5").arg(st.taken),
              QStringLiteral("Shots dropped: %1 (no picture came while camera QN2SIM0000 was away)").arg(st.missed),
              QStringLiteral("lost0001."), QString::fromStdString(dir.file("lost.")), QStringLiteral(".frames.csv")})
            QVERIFY2(sink.texts[0].contains(part), qPrintable(sink.texts[0]));
    }

    void timeLapseEndsOnAFullDiskWithAMessageNamingTheFile() {
        tarn::test::TempDir dir;
        const QString small = QString::fromStdString(dir.file("small"));
        // The disk is mounted at dir/small with a size of "1m"; when it cannot be mounted the test
        // is skipped.
        tarn::test::SmallDisk disk(dir.file("small"), "1m");
        if (!disk.mounted()) QSKIP("a full disk is not tested: cannot mount a tmpfs here (needs root)");
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.stillLive());
        TimeLapseCapture& series = rig.window()->timeLapse();
        series.setDialogRunner([&](TimeLapseDialog& d) -> bool {
            type(d, "interval", QStringLiteral("0.05"));
            // At 320 x 240 x 3 = 230,400 bytes of pixels a shot, only about four fit in 1m.
            type(d, "count", QStringLiteral("100"));  // 230 kB each: the disk fills after a few
            type(d, "folder", small);
            type(d, "name", QStringLiteral("full"));
            d.findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(0);  // BMP
            d.accept();
            return d.result() == QDialog::Accepted;
        });
        QVERIFY(rig.run(cmd::TimeLapse));
        // Ended by the failed write, not by a command.
        QTRY_VERIFY_WITH_TIMEOUT(!series.running(), 20000);
        const auto st = series.stats();
        // failed is set because a write failed, not because of a cancel or the count.
        QVERIFY(st.failed);
        QVERIFY(st.taken > 0 && st.taken < 100);
        QCOMPARE(filesLike(small.toStdString(), "full", ".bmp"), int(st.taken));
        QCOMPARE(sink.texts.size(), 1);
        // The message names the file whose write failed: one past the last taken, four digits with
        // zero padding, so 4 taken gives small/full0005.bmp.
        const QString next = small + QStringLiteral("/full%1.bmp").arg(st.taken + 1, 4, 10, QLatin1Char('0'));
        QVERIFY2(sink.texts[0].contains(next) &&
                     sink.texts[0].contains(QStringLiteral("The %1 shots taken are kept").arg(st.taken)),
                 qPrintable(sink.texts[0]));
        // The failed write ends the series but leaves the camera connected.
        QVERIFY(rig.camera().connected() && !rig.camera().recording());
    }

    void recordOnMotionWritesAnEventWithTheSecondsBefore() {
        RecordingSink sink;
        Rig rig;
        QVERIFY(rig.stillLive());
        tarn::test::TempDir dir;
        MotionRecording& motion = rig.window()->motionRecording();
        const QString path = QString::fromStdString(dir.file("ev.mkv"));
        // memory receives the dialog's estimate label as it stands with the values typed.
        QString memory;
        motion.setDialogRunner([&](MotionRecordDialog& d) -> bool {
            // An hour of full frames kept is more than a quarter of the memory.
            type(d, "pre", QStringLiteral("3600"));
            type(d, "file", path);
            memory = d.findChild<QLabel*>(QStringLiteral("memory"))->text();
            d.accept();
            return d.result() == QDialog::Accepted;
        });
        // The command runs but leaves the detector unarmed, with one message on the memory an hour
        // of frames would need.
        QVERIFY(rig.run(cmd::RecordOnMotion));
        QVERIFY(!motion.armed());
        QVERIFY2(memory.startsWith(QStringLiteral("Memory needed at 320 x 240, ")), qPrintable(memory));
        QCOMPARE(sink.texts.size(), 1);
        QVERIFY2(sink.texts[0].startsWith(QStringLiteral("Keeping 3600 s of frames needs ")) &&
                     sink.texts[0].contains(QStringLiteral("more than a quarter of this machine's memory")),
                 qPrintable(sink.texts[0]));

        // Small frames (a 40 x 30 sample of the window) keep the event quick to
        // write and read back.
        QVERIFY(rig.run(cmd::SubSample8));
        // The frames kept are counted from the measured rate: it is measured
        // again at this size first.
        for (int i = 0; i < 2; ++i) {
            const float before = rig.camera().frameRate();
            QTRY_VERIFY_WITH_TIMEOUT(rig.camera().frameRate() != before, 5000);
        }
        motion.setDialogRunner([&](MotionRecordDialog& d) -> bool {
            // 1 s of frames is kept before the motion, and 0.5 s is recorded after the picture
            // goes still.
            type(d, "pre", QStringLiteral("1"));
            type(d, "post", QStringLiteral("0.5"));
            type(d, "file", path);
            d.accept();
            return d.result() == QDialog::Accepted;
        });
        QVERIFY(rig.run(cmd::RecordOnMotion));
        QVERIFY(motion.armed());
        QVERIFY(rig.window()->commands()->isChecked(cmd::RecordOnMotion));
        // Pane 3 reports the armed state once the detector is ready.
        QTRY_VERIFY_WITH_TIMEOUT(rig.window()->paneText(3).startsWith(QStringLiteral("Armed: waiting for motion")),
                                 5000);
        // Nothing moves: no event.
        QTest::qWait(300);
        // 300 ms of a still picture must not count as motion.
        QCOMPARE(motion.stats().events, 0u);

        rig.sim.setDark(0, true);  // the lens cap
        // Darkening the picture is the motion: one event starts and is recording.
        QTRY_VERIFY_WITH_TIMEOUT(motion.stats().events == 1 && motion.stats().recording, 5000);
        QVERIFY(motion.statusText().startsWith(QStringLiteral("Recording event 1 into ")));
        // Still for the time after: the event ends, the detector stays armed.
        QTRY_VERIFY_WITH_TIMEOUT(!motion.stats().recording, 5000);
        QVERIFY(motion.armed());
        QVERIFY(rig.run(cmd::RecordOnMotion));  // disarms
        QVERIFY(!motion.armed());
        QVERIFY(!rig.camera().recording());
        // Still one message: the event itself shows none.
        QCOMPARE(sink.texts.size(), 1);
        QCOMPARE(motion.stats().events, 1u);

        // Events are numbered from the chosen name, so ev.mkv gives ev0001.mkv.
        const std::string event = dir.file("ev0001.mkv");
        const auto info = tarn::test::probe(event);
        int written = 0, other = 0;
        countLines(dir.file("ev0001.mkv.frames.csv"), written, other);
        // The video holds exactly the frames the sidecar marks as written.
        QCOMPARE(info.at("nb_read_frames"), std::to_string(written));
        QCOMPARE(tarn::test::decodeErrors(event), std::string());
        // The frames from before the lens cap (lit) and after it (dark): the
        // mean level of each, one byte a frame.
        const std::string levels =
            tarn::test::run("ffmpeg -nostdin -v error -i " + tarn::test::quoted(event) +
                            " -vf scale=1:1 -vsync passthrough -enc_time_base -1 -f rawvideo -pix_fmt gray -");
        QCOMPARE(levels.size(), size_t(written));
        // minmax_element returns the darkest first; bytes are compared as unsigned since char may
        // be signed.
        const auto [dark, lit] =
            std::minmax_element(levels.begin(), levels.end(), [](char a, char b) { return uint8_t(a) < uint8_t(b); });
        // The darkest below 15 and the brightest above 30 show that the event holds frames from
        // both sides of the lens cap.
        QVERIFY2(uint8_t(*dark) < 15 && uint8_t(*lit) > 30,
                 qPrintable(QStringLiteral("%1 %2").arg(uint8_t(*dark)).arg(uint8_t(*lit))));
        // No second event file was written.
        QVERIFY(!QFile::exists(QString::fromStdString(dir.file("ev0002.mkv"))));
    }

private:
    // Created in init and reset in cleanup, so each test function has its own TempHome.
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(CaptureSeriesTest)
#include "capture_series_test.moc"
