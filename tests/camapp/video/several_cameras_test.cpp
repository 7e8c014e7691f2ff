// Two simulated cameras in one application: each live window with its own
// camera and settings, and every camera remembering its own settings.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTest>

#include <QFile>
#include <QStatusBar>

#include <functional>
#include <memory>

#include "camera/camera_session.h"
#include "image/image_command_ids.h"
#include "image/image_document.h"
#include "image/image_frame.h"
#include "media/media_tools.h"
#include "recording_sink.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "store/scan_info_store.h"
#include "support/eventually.h"
#include "support/sim_options.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"
#include "video/avi_recording.h"
#include "video/camera_away_overlay.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

using namespace tarn::app;

namespace {

constexpr char kFirst[] = "QN2SIM0000";
constexpr char kSecond[] = "CAM/B 7";  // a separator and a space must not break the store

struct TwoCameras {
    TwoCameras() : sim(tarn::test::simSlots({{.slot = 0, .serial = kFirst}, {.slot = 3, .serial = kSecond}})) {
        // Before the frame: the library watches the folder it names.
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
        frame = std::make_unique<MainFrame>(language);
        video.setFactory([](MainFrame& f, const QString&) -> QWidget* { return new VideoFrame(f); });
        frame->create();
        frame->setTemplates({&video});
        frame->setGeometry(100, 80, 1000, 760);
        frame->show();
    }
    ~TwoCameras() {
        frame.reset();
        qunsetenv("QN_CAMERA_DIR");
    }
    // "&Connect", answering a camera question with entry `choice` (-1 cancels).
    VideoFrame* connect(RecordingSink& sink, int choice) {
        sink.choices = {choice};
        const int before = static_cast<int>(windows().size());
        frame->runCommand(cmd::Connect);
        sink.choices.clear();
        return windows().size() > before ? dynamic_cast<VideoFrame*>(frame->activeChildWidget()) : nullptr;
    }
    QList<VideoFrame*> windows() const {
        QList<VideoFrame*> out;
        for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
            if (auto* w = dynamic_cast<VideoFrame*>(sub->widget())) out << w;
        return out;
    }

    // Frames the simulator delivered on a slot from now on, within 30 s.
    bool delivers(int slot) const {
        const uint64_t before = sim.framesServed(slot);
        return QTest::qWaitFor([&] { return sim.framesServed(slot) > before + 3; }, 30000);
    }

    tarn::sim::Simulator sim;
    LanguageSwitch language{QStringList{}};
    DocumentTemplate video{cmd::VideoTemplate, "\nVideo\nVideo"};
    std::unique_ptr<MainFrame> frame;
};

}  // namespace

class SeveralCamerasTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() { home_.reset(); }

    void eachWindowHasItsOwnCameraAndClosingOneLeavesTheOther() {
        RecordingSink sink;
        TwoCameras t;
        // Two free cameras: "&Connect" asks, in the library's order the first time.
        VideoFrame* a = t.connect(sink, 1);
        QVERIFY(a);
        QCOMPARE(sink.offered.size(), 1);
        QCOMPARE(sink.offered[0], (QStringList{kFirst, kSecond}));
        CameraSession& ca = *a->cameraSession();
        QCOMPARE(ca.serial(), QString(kSecond));
        QVERIFY(ca.started());
        QCOMPARE(a->windowTitle(), QStringLiteral("Video Window - ") + kSecond);

        // One camera left free: no question, a second window of its own.
        QVERIFY(t.frame->commands().isEnabled(cmd::Connect));
        VideoFrame* b = t.connect(sink, -1);
        QVERIFY(b && b != a);
        QCOMPARE(sink.offered.size(), 1);
        CameraSession& cb = *b->cameraSession();
        QVERIFY(&cb != &ca);
        QCOMPARE(cb.serial(), QString(kFirst));
        QVERIFY(cb.started() && ca.started());
        QVERIFY(cb.handle() != ca.handle());
        QVERIFY(!t.frame->commands().isEnabled(cmd::Connect));

        // The active window's commands act on its camera alone.
        QCOMPARE(&t.frame->camera(), &cb);
        QVERIFY(b->commands()->run(cmd::SubSample4));
        QCOMPARE(QN_DecimationFactor(cb.capInfo().Control), 4u);
        QCOMPARE(QN_DecimationFactor(ca.capInfo().Control), 1u);
        QVERIFY(t.frame->runCommand(cmd::SharpPreview));
        QVERIFY(cb.filterOn(CameraSession::Filter::Sharp));
        QVERIFY(!ca.filterOn(CameraSession::Filter::Sharp));
        // Both show live frames.
        QTRY_VERIFY(cb.frameRate() > 0.0f);
        QTRY_VERIFY(ca.frameRate() > 0.0f);

        // Closing the second leaves the first running; its camera is free again.
        t.frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
        b->parentWidget()->close();
        QTRY_COMPARE(t.windows().size(), 1);
        QVERIFY(ca.started());
        QCOMPARE(&t.frame->camera(), &ca);
        QTRY_VERIFY(t.frame->commands().isEnabled(cmd::Connect));
        // The first window took back the frame's commands.
        QVERIFY(t.frame->commands().isEnabled(cmd::Frames));

        // The last used comes first in the question now.
        a->parentWidget()->close();
        QTRY_VERIFY(t.windows().isEmpty());
        QVERIFY(t.connect(sink, 0));
        QCOMPARE(sink.offered.size(), 2);
        QCOMPARE(sink.offered[1], (QStringList{kFirst, kSecond}));
        t.windows().first()->parentWidget()->close();
        QTRY_VERIFY(t.windows().isEmpty());
        // Cancelling the question opens nothing.
        QVERIFY(!t.connect(sink, -1));
        QCOMPARE(sink.offered.size(), 3);
        QVERIFY(sink.texts.isEmpty());
    }

    void everyCameraStartsWithItsOwnSettings() {
        // As an earlier run left the store: global values, and the first
        // camera's own.
        {
            ScanInfoStore store;
            FrameSettings global;
            global.cap.Width = 1024;
            global.cap.Height = 768;
            global.cap.Exposure = 900;
            store.write(global);
            FrameSettings own;
            own.cap.Width = 320;
            own.cap.Height = 240;
            own.cap.Exposure = 123;
            store.write(own, kFirst);
        }
        RecordingSink sink;
        {
            TwoCameras t;
            VideoFrame* a = t.connect(sink, 0);
            QVERIFY(a);
            QCOMPARE(a->cameraSession()->serial(), QString(kFirst));
            QCOMPARE(a->cameraSession()->capInfo().Width, 320u);
            QCOMPARE(a->cameraSession()->capInfo().Exposure, 123u);
            // A camera never used here starts with the global values.
            VideoFrame* b = t.connect(sink, -1);
            QVERIFY(b);
            QCOMPARE(b->cameraSession()->serial(), QString(kSecond));
            QCOMPARE(b->cameraSession()->capInfo().Width, 1024u);
            QCOMPARE(b->cameraSession()->capInfo().Exposure, 900u);
            QVERIFY(b->commands()->run(cmd::CaptureSizeFirst + 2));  // 640 x 480
            QCOMPARE(b->cameraSession()->capInfo().Width, 640u);
        }
        // Both cameras kept their own; the global section is still whole for
        // a program that knows only it.
        ScanInfoStore store;
        FrameSettings first, second, global;
        store.read(first, kFirst);
        store.read(second, kSecond);
        store.read(global);
        QVERIFY(store.problems().isEmpty());
        QCOMPARE(first.cap.Width, 320u);
        QCOMPARE(second.cap.Width, 640u);
        QCOMPARE(second.cap.Exposure, 900u);
        QCOMPARE(global.cap.Width, 320u);
        QSettings raw(home_->storeFile(), QSettings::IniFormat);
        QCOMPARE(raw.value("ScanInfo/SubWidth").toInt(), 320);
        QVERIFY(!raw.childGroups().filter("ScanInfo.CAM").isEmpty());

        // A new run: the second camera, chosen alone, is back at 640 x 480.
        TwoCameras t;
        VideoFrame* b = t.connect(sink, 0);
        QVERIFY(b);
        QCOMPARE(sink.offered.last().first(), QString(kSecond));  // used last
        QCOMPARE(b->cameraSession()->capInfo().Width, 640u);
    }

    void anUnpluggedCameraWaitsInItsWindowAndComesBackAsItWas() {
        RecordingSink sink;
        TwoCameras t;
        VideoFrame* a = t.connect(sink, 0);
        VideoFrame* b = t.connect(sink, -1);
        QVERIFY(a && b);
        CameraSession& ca = *a->cameraSession();
        QCOMPARE(ca.serial(), QString(kFirst));
        QVERIFY(a->commands()->run(cmd::CaptureSizeFirst));  // 320 x 240
        const CapInfo before = ca.capInfo();
        tarn::test::TempDir dir;
        const QString path = QString::fromStdString(dir.file("lost.mkv"));
        a->aviRecording().setFileChooser([&](QWidget*) { return path; });
        b->aviRecording().setFileChooser([](QWidget*) { return QString(); });
        t.frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
        QVERIFY(t.frame->runCommand(cmd::SaveToAvi));
        QVERIFY(ca.recording());
        QTRY_VERIFY_WITH_TIMEOUT(a->aviRecording().stats().written >= 3, 30000);

        t.sim.unplug(0);
        const QString away = QStringLiteral("Camera %1 disconnected: waiting for it").arg(kFirst);
        QTRY_VERIFY_WITH_TIMEOUT(ca.away(), tarn::test::kGenerousWaitMs);
        QVERIFY(a->awayOverlay() && a->awayOverlay()->isVisible());
        QCOMPARE(a->awayOverlay()->text(), away);
        QCOMPARE(a->paneText(0), away);
        QVERIFY(!b->awayOverlay());
        // The recording ended with what it had: one warning naming the file
        // and its frames, a file that plays them all and their sidecar.
        QVERIFY(!ca.recording());
        const auto st = a->aviRecording().stats();
        QCOMPARE(sink.texts.size(), 1);
        const QString& text = sink.texts.front();
        QVERIFY2(
            text.contains(path) && text.contains(kFirst) && text.contains(QStringLiteral("%1 frames").arg(st.written)),
            qPrintable(text));
        QCOMPARE(tarn::test::probe(path.toStdString())["nb_read_frames"], std::to_string(st.written));
        QCOMPARE(tarn::test::decodeErrors(path.toStdString()), std::string());
        QFile log(QString::fromStdString(dir.file("lost.mkv.frames.csv")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // A line for every frame that came, written or dropped.
        QCOMPARE(log.readAll().count('\n'), qsizetype(st.written + st.dropped) + 1);
        // The other camera runs on meanwhile.
        QVERIFY(t.delivers(3));
        QVERIFY(ca.away());

        // Back without a click, with the settings it had.
        t.sim.replug(0);
        QTRY_VERIFY_WITH_TIMEOUT(!ca.away(), 10000);
        QVERIFY(!a->awayOverlay()->isVisible());
        QCOMPARE(a->paneText(0), QStringLiteral("Camera %1 is back").arg(kFirst));
        QVERIFY(t.delivers(0));
        QVERIFY(ca.started() && ca.connected());
        const auto sent = t.sim.lastCommand(0);
        QVERIFY(sent);
        QCOMPARE(sent->capInfo.width, before.Width);
        QCOMPARE(sent->capInfo.height, before.Height);
        QCOMPARE(sent->capInfo.exposure, before.Exposure);
        char held[QN_SERIAL_BUFFER_SIZE] = {};
        QCOMPARE(QN_Usb2GetSerial(ca.handle(), held), QN_STATUS_OK);
        QCOMPARE(QString::fromLatin1(held), QString(kFirst));
        QCOMPARE(sink.texts.size(), 1);
    }

    void cancelAtAnyExitQuestionKeepsEveryWindowAndCamera() {
        RecordingSink sink;
        TwoCameras t;
        VideoFrame* a = t.connect(sink, 0);
        VideoFrame* b = t.connect(sink, -1);
        QVERIFY(a && b);
        const unsigned char rgb[12] = {};
        ImageFrame* capture = ImageFrame::openFromRgbBuffer(*t.frame, rgb, 2, 2, 6, QStringLiteral("Capture0"), 0);
        QVERIFY(capture && capture->document().isModified());
        // The live windows come before the picture, so each way out meets them first.
        const std::function<void()> exits[] = {
            [&] { capture->commands()->action(tarn::app::imgcmd::Exit)->trigger(); },
            [&] { QVERIFY(!t.frame->close()); },
        };
        for (const auto& exit : exits) {
            sink.questions.clear();
            exit();
            QCOMPARE(sink.questions, QStringList{QStringLiteral("Save changes to Capture0?")});
            QTest::qWait(20);
            QCOMPARE(t.windows().size(), 2);
            QCOMPARE(t.frame->mdiArea()->subWindowList().size(), 3);
            QVERIFY(a->cameraSession()->started() && b->cameraSession()->started());
            QVERIFY(t.delivers(0) && t.delivers(3));
        }
    }

    void theMainFrameLearnsOfCamerasPluggedInAndOut() {
        RecordingSink sink;
        TwoCameras t;
        const QString in = QStringLiteral("Camera %1 plugged in: choose Connect to show it").arg(kSecond);
        const QString out = QStringLiteral("Camera %1 unplugged").arg(kSecond);
        // No camera connected.
        t.sim.unplug(3);
        QTRY_COMPARE_WITH_TIMEOUT(t.frame->statusText(), out, tarn::test::kGenerousWaitMs);
        t.sim.replug(3);
        QTRY_COMPARE_WITH_TIMEOUT(t.frame->statusText(), in, tarn::test::kGenerousWaitMs);
        // One camera shown: "&Connect" follows the other one.
        VideoFrame* a = t.connect(sink, 0);
        QVERIFY(a);
        QCOMPARE(a->cameraSession()->serial(), QString(kFirst));
        QVERIFY(t.frame->commands().isEnabled(cmd::Connect));
        t.sim.unplug(3);
        QTRY_VERIFY_WITH_TIMEOUT(!t.frame->commands().isEnabled(cmd::Connect), tarn::test::kGenerousWaitMs);
        QCOMPARE(t.frame->statusText(), out);
        t.sim.replug(3);
        QTRY_VERIFY_WITH_TIMEOUT(t.frame->commands().isEnabled(cmd::Connect), tarn::test::kGenerousWaitMs);
        QCOMPARE(t.frame->statusText(), in);
        QVERIFY(sink.texts.isEmpty());
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(SeveralCamerasTest)
#include "several_cameras_test.moc"
