// Two simulated cameras in one application: each live window with its own
// camera and settings, and every camera remembering its own settings.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTest>

#include <memory>

#include "camera/camera_session.h"
#include "recording_sink.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "store/scan_info_store.h"
#include "support/sim_options.h"
#include "support/temp_home.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

using namespace tarn::app;

namespace {

constexpr char kFirst[] = "QN2SIM0000";
constexpr char kSecond[] = "CAM/B 7";  // a separator and a space must not break the store

struct TwoCameras {
    TwoCameras()
        : sim(tarn::test::simSlots({{.slot = 0, .serial = kFirst}, {.slot = 3, .serial = kSecond}})),
          frame(std::make_unique<MainFrame>(language)) {
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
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

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(SeveralCamerasTest)
#include "several_cameras_test.moc"
