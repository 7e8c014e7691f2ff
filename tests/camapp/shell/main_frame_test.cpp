/*
 * Tests for the main window: the Connect command with no camera and with a simulated one, and
 * camera results that arrive from another thread. Those results are queued onto the frame's thread
 * and dropped once the frame is gone. Further tests cover the order the noise commands need,
 * switches persisted across frames, a store that cannot be written, the language switch, the
 * full-screen round trip and a menu bar that follows the active child. Each test gets a fresh
 * TempHome, and QN_CAMERA_DIR is cleared before and after each one. RecordingSink collects the
 * message texts a user would be shown.
 */
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

#include "camera/camera_callbacks.h"
#include "camera/camera_session.h"
#include "fake_child_window.h"
#include "recording_sink.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "support/temp_home.h"

using namespace tarn::app;

namespace {

// Texts come in menu-bar order and keep their access-key ampersands, which the expected strings
// include.
QStringList menuTitles(QMainWindow& w) {
    QStringList out;
    for (QAction* a : w.menuBar()->actions()) out << a->text();
    return out;
}

// language is declared before frame, so it is built first and is ready when MainFrame takes it.
// create() is checked, but a failure only marks the test.
struct Frame {
    explicit Frame(QStringList qmDirs = {}) : language(std::move(qmDirs)), frame(language) { QVERIFY(frame.create()); }
    LanguageSwitch language;
    MainFrame frame;
};

}  // namespace

class MainFrameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A fresh home keeps one test's stored settings from reaching the next. Clearing the camera
    // folder stops a path set by an earlier test from leaking in.
    void init() {
        home_ = std::make_unique<TempHome>();
        qunsetenv("QN_CAMERA_DIR");
    }
    void cleanup() {
        qunsetenv("QN_CAMERA_DIR");
        home_.reset();
    }

    // An empty temporary folder as the camera folder means no camera can be found. Connect still
    // runs, reports exactly one message, opens no window and stays enabled so it can be tried
    // again.
    void connectFailureReportsAndStaysUnconnected() {
        QTemporaryDir noCameras;
        qputenv("QN_CAMERA_DIR", noCameras.path().toUtf8());
        RecordingSink sink;
        Frame f;
        QVERIFY(f.frame.commands().isEnabled(cmd::Connect));
        QVERIFY(f.frame.commands().run(cmd::Connect));
        QCOMPARE(sink.texts, QStringList{"Can not open USB camera!"});
        QVERIFY(!f.frame.camera().connected());
        QVERIFY(f.frame.camera().handle() == nullptr);
        QVERIFY(f.frame.mdiArea()->subWindowList().isEmpty());
        QVERIFY(f.frame.commands().action(cmd::Connect)->isEnabled());
    }

    // The simulator offers one camera in slot 0. The factory's window counts its start-live call
    // and starts the preview. After connecting, Connect is disabled and white balance is enabled,
    // but pausing disables white balance again. shutdown drops the connection and clears the
    // handle.
    void connectOpensTheCameraAndStartsTheVideoWindow() {
        tarn::sim::Simulator sim(tarn::sim::SimOptions{.dir = {}, .slots = {{.slot = 0}}});
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
        RecordingSink sink;
        Frame f;
        DocumentTemplate video(cmd::VideoTemplate, "\nVideo\nVideo");
        int started = 0;
        video.setFactory([&](MainFrame& frame, const QString&) -> QWidget* {
            auto* w = new FakeChildWindow(cmd::VideoTemplate);
            w->onStartLive = [&started, &frame, w] {
                ++started;
                frame.camera().startPreview(w);
            };
            return w;
        });
        f.frame.setTemplates({&video});
        QVERIFY(f.frame.commands().run(cmd::Connect));
        QVERIFY(sink.texts.isEmpty());
        QVERIFY(f.frame.camera().connected());
        QVERIFY(f.frame.camera().handle() != nullptr);
        QCOMPARE(started, 1);
        QCOMPARE(f.frame.mdiArea()->subWindowList().size(), 1);
        QVERIFY(!f.frame.commands().isEnabled(cmd::Connect));
        QVERIFY(f.frame.commands().isEnabled(cmd::AutoWhiteBalance));
        f.frame.camera().togglePause();
        QVERIFY(!f.frame.commands().isEnabled(cmd::AutoWhiteBalance));

        f.frame.shutdown();
        QVERIFY(!f.frame.camera().connected());
        QVERIFY(f.frame.camera().handle() == nullptr);
    }

    // The thread writes both result cells and fires both callbacks before join. Gain[0] still
    // holds its default of 35 afterwards, which shows nothing is applied off the frame's thread.
    // QTRY_COMPARE spins the event loop until both queued results reach the video window. The
    // white-balance line still shows the old exposure, the second line shows 777, and the top byte
    // 0xAB appears in neither.
    void resultsArriveQueuedOnTheFramesThread() {
        Frame f;
        auto* video = new FakeChildWindow(cmd::VideoTemplate);
        f.frame.addChild(video);
        const uint32_t exposureBefore = f.frame.camera().capInfo().Exposure;

        // The library writes the session's cells, then calls back.
        uint32_t* awb = CameraCallbacks::whiteBalanceCell(&f.frame.camera());
        uint32_t* ae = CameraCallbacks::exposureCell(&f.frame.camera());
        std::thread library([awb, ae] {
            *awb = 16u | (32u << 8) | (48u << 16) | (0xABu << 24);
            CameraCallbacks::whiteBalance(awb);
            *ae = 777;
            CameraCallbacks::exposure(ae);
        });
        library.join();
        // Nothing changes until the frame's thread takes the results.
        QCOMPARE(int(f.frame.camera().capInfo().Gain[0]), 35);
        QTRY_COMPARE(video->shown.size(), 2);
        QCOMPARE(video->shown[0], QStringLiteral("R:16, G:32, B:48, E:%1").arg(exposureBefore));
        QCOMPARE(video->shown[1], QStringLiteral("R:16, G:32, B:48, E:777"));
        QCOMPARE(f.frame.camera().capInfo().Exposure, 777u);

        // Once the image window is added, a new white-balance result still updates the gains (1,
        // 2, 3). No window shows a line: the image window's list stays empty and the video window
        // keeps its two.
        auto* image = new FakeChildWindow(cmd::ImageTemplate);
        f.frame.addChild(image);
        std::thread([awb] {
            *awb = 1u | (2u << 8) | (3u << 16);
            CameraCallbacks::whiteBalance(awb);
        }).join();
        QTRY_COMPARE(int(f.frame.camera().capInfo().Gain[2]), 3);
        QCOMPARE(int(f.frame.camera().capInfo().Gain[0]), 1);
        QVERIFY(image->shown.isEmpty());
        QCOMPARE(video->shown.size(), 2);
    }

    // A result posted before the frame is destroyed and processed afterwards must not land in the
    // next frame. The same holds for an exposure callback with no session left, and for one on a
    // pointer that is no session's cell. The new frame keeps the defaults: gain 35, exposure 500.
    void resultsForAGoneFrameAreDropped() {
        auto f = std::make_unique<Frame>();
        uint32_t* awb = CameraCallbacks::whiteBalanceCell(&f->frame.camera());
        uint32_t* ae = CameraCallbacks::exposureCell(&f->frame.camera());
        *awb = 5;
        CameraCallbacks::whiteBalance(awb);
        f.reset();
        *ae = 6;
        CameraCallbacks::exposure(ae);  // no target at all now
        uint32_t stray = 7;
        CameraCallbacks::exposure(&stray);  // nobody's cell
        Frame next;
        QCoreApplication::processEvents();
        // Neither result reaches the next frame.
        QCOMPARE(int(next.frame.camera().capInfo().Gain[0]), 35);
        QCOMPARE(next.frame.camera().capInfo().Exposure, 500u);
    }

    // Removal before detection shows one message and stays off. After detection it runs, and both
    // the command table and its QAction show it checked. pushCapInfo clears the detection, which
    // also unchecks the action.
    void noiseRemovalNeedsDetectionFirst() {
        tarn::sim::Simulator sim(tarn::sim::SimOptions{.dir = {}, .slots = {{.slot = 0}}});
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
        RecordingSink sink;
        Frame f;
        QVERIFY(f.frame.camera().open("Kestrel"));
        f.frame.commands().run(cmd::RemovalNoise);
        QCOMPARE(sink.texts, QStringList{" Please Detect Noise First! "});
        QVERIFY(!f.frame.camera().noiseRemovalOn());

        QVERIFY(f.frame.commands().run(cmd::DetectNoise));
        QVERIFY(f.frame.commands().run(cmd::RemovalNoise));
        QCOMPARE(sink.texts.size(), 1);
        QVERIFY(f.frame.commands().isChecked(cmd::RemovalNoise));
        QVERIFY(f.frame.commands().action(cmd::RemovalNoise)->isChecked());

        f.frame.camera().pushCapInfo();
        QVERIFY(!f.frame.camera().noiseDetected());
        QVERIFY(!f.frame.commands().action(cmd::RemovalNoise)->isChecked());
    }

    // Destroying the first Frame at the end of this scope stores the switches and gains, and the
    // second Frame reads them back.
    void switchesToggleAndPersist() {
        {
            Frame f;
            QVERIFY(f.frame.commands().run(cmd::SharpPreview));
            QVERIFY(f.frame.commands().run(cmd::AutoExposureContinuous));
            QVERIFY(f.frame.commands().action(cmd::SharpPreview)->isChecked());
            QVERIFY(f.frame.camera().setGains(61, 25, 50));
        }
        Frame again;
        QCOMPARE(again.frame.camera().settings().bSharp, 1);
        QCOMPARE(again.frame.camera().settings().conAe, 1);
        QCOMPARE(int(again.frame.camera().capInfo().Gain[0]), 61);
        // After reloading, Buffer points at the session's own raw buffer, not at any address
        // stored earlier.
        QVERIFY(again.frame.camera().capInfo().Buffer == again.frame.camera().rawBuffer());
        QVERIFY(again.frame.commands().action(cmd::SharpPreview)->isChecked());
    }

    // A store that cannot be written is told once, not lost in silence.
    void storeThatCannotBeWrittenIsToldOnce() {
        // A folder at the store file's path makes every write fail. Both shutdown and destruction
        // run afterwards, yet exactly one message must appear.
        QVERIFY(QDir().mkpath(home_->storeFile()));  // a folder where the file goes
        RecordingSink sink;
        {
            Frame f;
            QVERIFY(f.frame.commands().run(cmd::SharpPreview));
            f.frame.shutdown();
        }
        QCOMPARE(sink.texts.size(), 1);
        QVERIFY2(sink.texts[0].contains("cannot be saved"), qPrintable(sink.texts[0]));
    }

    // The rows use choice 0 as the default that follows the locale, 1 as English and 2 as Chinese.
    // Without the translation file, Chinese falls back to the English texts.
    void languageSwitch_data() {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("chineseLocale");
        QTest::addColumn<QString>("cameraMenu");
        QTest::addColumn<QString>("title");
        QTest::newRow("Chinese") << true << 2 << false << "USB2.0 相机(&U)"
                                 << "ORVEL ZAD 相机";
        QTest::newRow("Chinese without the file") << false << 2 << false << "&USB2.0 Camera"
                                                  << "ORVEL ZAD Camera";
        QTest::newRow("English") << true << 1 << false << "&USB2.0 Camera"
                                 << "ORVEL ZAD Camera";
        QTest::newRow("Default, Chinese locale") << true << 0 << true << "USB2.0 相机(&U)"
                                                 << "ORVEL ZAD 相机";
        QTest::newRow("Default, English locale") << true << 0 << false << "&USB2.0 Camera"
                                                 << "ORVEL ZAD Camera";
    }
    void languageSwitch() {
        QFETCH(bool, withFile);
        QFETCH(int, choice);
        QFETCH(bool, chineseLocale);
        QFETCH(QString, cameraMenu);
        QFETCH(QString, title);
        QTemporaryDir empty;
        RecordingSink sink;
        // The default locale is saved here and restored at the end, so later tests do not inherit
        // the one set for this row.
        const QLocale before;
        QLocale::setDefault(chineseLocale ? QLocale(QLocale::Chinese, QLocale::China)
                                          : QLocale(QLocale::English, QLocale::UnitedStates));
        {
            Frame f(QStringList{withFile ? QStringLiteral(TARN_QM_DIR) : empty.path()});
            f.frame.applyLanguage(choice);
            QCOMPARE(menuTitles(f.frame).value(1), cameraMenu);
            QCOMPARE(f.frame.windowTitle(), title);
            QCOMPARE(f.language.choice(), choice);
            // A new standard button box shows whether Qt's own translation is installed alongside
            // the application's.
            const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
            const QString cancel = buttons.button(QDialogButtonBox::Cancel)->text();
            // The Chinese menu title starts with "USB", while the English one starts with '&', so
            // this picks out the rows expected in Chinese.
            if (cameraMenu.startsWith("USB")) {
                QCOMPARE(f.frame.commands().action(cmd::Connect)->text(), QStringLiteral("连接(&C)"));
                // Qt's own buttons speak Chinese too.
                QVERIFY2(cancel.contains(QStringLiteral("取消")), qPrintable(cancel));
            } else {
                QCOMPARE(QString(cancel).remove(QLatin1Char('&')), QStringLiteral("Cancel"));
            }
            // And back: English takes the translation away again.
            f.frame.applyLanguage(LanguageSwitch::English);
            QCOMPARE(menuTitles(f.frame).value(1), QStringLiteral("&USB2.0 Camera"));
            QCOMPARE(f.frame.commands().action(cmd::Connect)->text(), QStringLiteral("&Connect"));
        }
        QLocale::setDefault(before);
        QVERIFY(sink.texts.isEmpty());
    }

    // Full screen hides the menu bar. Toggling back shows it again, restores the normal geometry
    // and tells the child exactly once.
    void fullScreenRoundTripRestoresThePlacement() {
        Frame f;
        auto* video = new FakeChildWindow(cmd::VideoTemplate);
        f.frame.addChild(video);
        f.frame.setGeometry(120, 90, 640, 480);
        f.frame.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&f.frame));
        const QRect before = f.frame.geometry();

        f.frame.commands().run(cmd::FullScreen);
        QVERIFY(f.frame.fullScreenOn());
        QVERIFY(f.frame.menuBar()->isHidden());
        QTRY_VERIFY(f.frame.windowState() & Qt::WindowFullScreen);

        f.frame.toggleFullScreen();
        QVERIFY(!f.frame.fullScreenOn());
        QVERIFY(!f.frame.menuBar()->isHidden());
        QTRY_COMPARE(f.frame.geometry(), before);
        QCOMPARE(video->leftFullScreen, 1);
    }

    // With no child, File shows only Recent File and Exit once it has filled itself on
    // aboutToShow. A child with menus replaces the camera menu but keeps Language. After the child
    // closes, the frame's menus come back once events are processed, hence QTRY_COMPARE.
    void menuBarFollowsTheActiveChild() {
        Frame f;
        // Without any window: File (Exit), the camera and the language.
        QCOMPARE(menuTitles(f.frame), (QStringList{"&File", "&USB2.0 Camera", "&Language"}));
        QMenu* file = f.frame.menuBar()->actions().value(0)->menu();
        Q_EMIT file->aboutToShow();
        QStringList items;
        for (QAction* a : file->actions())
            if (a->isVisible() && !a->isSeparator()) items << a->text();
        QCOMPARE(items, (QStringList{"Recent File", "E&xit\tCtrl+Q"}));
        // Returns one File menu owned by the child, so the frame's own File and camera menus give
        // way to it.
        struct WithMenu : FakeChildWindow {
            WithMenu() : FakeChildWindow(cmd::ImageTemplate), menu(new QMenu("&File", this)) {}
            QList<QMenu*> menus() const override { return {menu}; }
            QMenu* menu;
        };
        auto* child = new WithMenu;
        QMdiSubWindow* sub = f.frame.addChild(child);
        // The window's menus; the language stays within reach.
        QCOMPARE(menuTitles(f.frame), (QStringList{"&File", "&Language"}));
        sub->close();
        QTRY_COMPARE(menuTitles(f.frame), (QStringList{"&File", "&USB2.0 Camera", "&Language"}));
        // Exit closes the main window.
        f.frame.show();
        QVERIFY(f.frame.runCommand(cmd::AppExit));
        QTRY_VERIFY(!f.frame.isVisible());
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
