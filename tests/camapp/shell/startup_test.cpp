/*
 * Exercises the camera application's start-up and shutdown in two ways: in-process, through
 * CamApp's initApplication, initInstance, run and exitInstance sequence, and out-of-process, by
 * launching the built program at TARNAPP_PATH with a redirected environment. Each test runs inside
 * a fresh TempHome, made by init and dropped by cleanup, so settings, lock and store files start
 * absent. RecordingSink captures the texts and questions the code would show, so tests can demand
 * silence or one exact message. fakeSysfs builds a throwaway sysfs tree so the USB host controller
 * check runs against chosen hub versions instead of real hardware.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/types.h>
#include <csignal>

#include "image/image_frame.h"
#include "recording_sink.h"
#include "shell/cam_app.h"
#include "shell/document_template.h"
#include "shell/host_controller_check.h"
#include "shell/main_frame.h"
#include "shell/single_instance.h"
#include "simulator.h"
#include "store/defaults_file.h"
#include "support/temp_home.h"

using namespace tarn::app;

namespace {

// A sysfs tree with one root hub per version text.
void fakeSysfs(const QString& root, const QStringList& versions) {
    // Hubs are numbered from 1, so versions {"1.10", "3.00"} give usb1 and usb2, each with a
    // version file holding its text and a newline.
    for (int i = 0; i < versions.size(); ++i) {
        const QString hub = QStringLiteral("%1/bus/usb/devices/usb%2").arg(root).arg(i + 1);
        // QVERIFY in this void helper fails the current test but returns only from the helper, so
        // the caller carries on.
        QVERIFY(QDir().mkpath(hub));
        QFile f(hub + "/version");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(versions[i].toLatin1() + "\n");
    }
    // Every tree gets a devices folder, even with no versions; this is what separates the "no
    // hubs" row (a quiet false) from hostListUnavailable (a false with a message).
    QVERIFY(QDir().mkpath(root + "/bus/usb/devices/1-1"));  // a device, not a hub
}

// Both the sysfs root and the translation search point at folders the test chooses; an empty
// temporary folder means no USB hubs and no translation file are found.
CamApp::Options offlineOptions(const QString& sysfs, const QString& qmDir) {
    CamApp::Options o;
    o.sysfsRoot = sysfs;
    o.translationDirs = {qmDir};
    return o;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test gets its own home, and QN_CAMERA_DIR is removed so a value inherited from the
    // environment cannot reach the in-process app.
    void init() {
        home_ = std::make_unique<TempHome>();
        qunsetenv("QN_CAMERA_DIR");
    }
    // The TempHome is dropped here, before the next test's init makes a new one.
    void cleanup() { home_.reset(); }

    void startUpPreparesFoldersPresetsFrameAndLanguage() {
        RecordingSink sink;
        {
            // The inner scope destroys this QSettings, writing the value out, before CamApp reads
            // it.
            QSettings raw;
            raw.setValue("ScanInfo/Language", 5);
        }
        QTemporaryDir empty;
        CamApp app(offlineOptions(empty.path(), empty.path()));
        // A nonzero counter before initApplication lets the check below prove that start-up resets
        // it.
        app.imageCounters()[1] = 9;
        QVERIFY(app.initApplication());
        QCOMPARE(app.imageCounters()[1], 0);
        QCOMPARE(app.settingsFolder(), home_->settingsFolder());
        QCOMPARE(app.defaultsFilePath(), home_->settingsFolder() + "/Default.ini");
        QCOMPARE(app.paramFilePath(), home_->settingsFolder() + "/Param");
        // initApplication has already written the presets, so the Cloudy red gain reads back as
        // 49.
        QCOMPARE(DefaultsFile(app.defaultsFilePath()).readText("Cloudy", "redgain"), QStringLiteral("49"));
        QVERIFY(app.moduleFolder().endsWith('/'));
        // No frame exists until initInstance.
        QVERIFY(app.mainFrame() == nullptr);

        // Passing a file name on the command line must still leave the MDI area empty.
        QVERIFY(app.initInstance({"tarnapp", "photo.bmp"}));
        MainFrame* frame = app.mainFrame();
        QVERIFY(frame);
        QVERIFY(frame->isVisible());
        QVERIFY(frame->mdiArea()->subWindowList().isEmpty());  // a named file opens nothing
        QCOMPARE(frame->windowTitle(), QStringLiteral("ORVEL ZAD Camera"));
        QVERIFY(!frame->windowIcon().isNull());  // the application's icon, on every window
        QCOMPARE(app.languageChoice(), 1);       // 5 behaves as English
        QVERIFY(app.findTemplate(132) && app.findTemplate(133) && app.findTemplate(140));
        QCOMPARE(app.findTemplate(QStringLiteral("Image"))->id(), 133);
        QCOMPARE(app.findTemplate(132)->field(2), QStringLiteral("Video"));

        // exitInstance hands back the code it is given and tears the frame down.
        QCOMPARE(app.exitInstance(0), 0);
        QVERIFY(app.mainFrame() == nullptr);
        QSettings raw;
        // The out-of-range choice 5 is written back as 1 on exit.
        QCOMPARE(raw.value("ScanInfo/Language").toInt(), 1);
        QCOMPARE(raw.value("ScanInfo/SubWidth").toInt(), 800);  // the frame wrote its section
        // The whole run, start to exit, showed no message.
        QVERIFY(sink.texts.isEmpty());
    }

    // Pointing XDG_CONFIG_HOME at an ordinary file makes the settings folder below it impossible
    // to create, so start returns 1 after exactly one message and never builds a frame.
    void settingsFolderThatCannotBeMadeEndsTheProgram() {
        RecordingSink sink;
        QTemporaryDir dir;
        const QString blocker = dir.filePath("not-a-folder");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        CamApp app(offlineOptions(dir.path(), dir.path()));
        QCOMPARE(app.start({"tarnapp"}), 1);
        QCOMPARE(sink.texts, QStringList{"Fail to Create the Directory,sorry,the program will shut down."});
        QVERIFY(app.mainFrame() == nullptr);
    }

    // Holding the single-instance lock under the application's name makes this CamApp a second
    // instance: start returns 0, shows nothing and leaves the stored language 2 untouched.
    void secondInstanceEndsSilentlyAndKeepsTheLanguage() {
        RecordingSink sink;
        {
            QSettings raw;
            raw.setValue("ScanInfo/Language", 2);
        }
        SingleInstance first(QStringLiteral("ORVEL ZAD Camera"));
        QVERIFY(first.acquire());
        QTemporaryDir empty;
        CamApp app(offlineOptions(empty.path(), empty.path()));
        QCOMPARE(app.start({"tarnapp"}), 0);
        QVERIFY(sink.texts.isEmpty());
        QSettings raw;
        QCOMPARE(raw.value("ScanInfo/Language").toInt(), 2);
    }

    // Two CamApps share one process here; the second one's start must restore the first one's
    // minimised frame.
    void secondStartBringsTheRunningWindowForward() {
        RecordingSink sink;
        QTemporaryDir empty;
        CamApp first(offlineOptions(empty.path(), empty.path()));
        QVERIFY(first.initApplication());
        QVERIFY(first.initInstance());
        MainFrame* frame = first.mainFrame();
        frame->showMinimized();
        QVERIFY(frame->isMinimized());
        {
            CamApp second(offlineOptions(empty.path(), empty.path()));
            // The inner scope destroys the second app before the first frame is checked.
            QCOMPARE(second.start({"tarnapp"}), 0);
        }
        // QTRY_VERIFY is needed because the restore arrives through the event loop rather than
        // during start.
        QTRY_VERIFY(!frame->isMinimized());
        QVERIFY(frame->isVisible());
        QVERIFY(sink.texts.isEmpty());
        first.exitInstance(0);
    }

    // A simulated run skips the USB host check, and an open capture window gives it an image that
    // a normal close might ask about.
    void signalEndsTheRunWithoutAskingAboutPictures() {
        RecordingSink sink;
        QTemporaryDir empty;
        CamApp::Options o = offlineOptions(empty.path(), empty.path());
        o.simulated = true;
        CamApp app(std::move(o));
        QVERIFY(app.initApplication());
        QVERIFY(app.initInstance());
        // Twelve zero bytes fit the 2, 2, 6 passed below: two rows of six bytes.
        const unsigned char rgb[12] = {};
        QVERIFY(ImageFrame::openFromRgbBuffer(*app.mainFrame(), rgb, 2, 2, 6, QStringLiteral("Capture0"), 0));
        // The signal is raised only once run has entered its event loop.
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        // Should the run not end, this ends it with another code.
        QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
        // A hang shows as exit code 7 from the guard timer instead of blocking the test.
        QCOMPARE(app.run(), 0);
        QVERIFY(sink.questions.isEmpty());
        app.exitInstance(0);
    }

    // HOME, config and runtime folders all point into the TempHome, and the offscreen platform
    // lets the program run without a display.
    void secondProgramEndsSilently() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_->path());
        env.insert("XDG_CONFIG_HOME", home_->config());
        env.insert("XDG_RUNTIME_DIR", home_->run());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(TARNAPP_PATH, {"--simulate"});
        QVERIFY(first.waitForStarted());
        const QString lock = home_->run() + "/ORVEL ZAD Camera.lock";
        // The lock file in XDG_RUNTIME_DIR marks the first program as holding the instance;
        // start-up may take up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 15000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(TARNAPP_PATH, {"--simulate"});
        // The second program must end on its own, normally and with code 0, printing nothing while
        // the first keeps running.
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);

        // A killed process cannot clean up, so the acquire below proves a stale lock does not
        // block a new holder.
        first.kill();  // a dead holder must not block the next start
        QVERIFY(first.waitForFinished(5000));
        SingleInstance next(QStringLiteral("ORVEL ZAD Camera"));
        QVERIFY(next.acquire());
    }

    // A session logging out (SIGTERM) or Ctrl+C keeps what a normal exit keeps.
    void signalsEndTheProgramLikeClosingIt_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // QN_USB2_LOG=1 makes the program log to standard error, where the test waits for the live
    // picture to start.
    void signalsEndTheProgramLikeClosingIt() {
        QFETCH(int, signal);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_->path());
        env.insert("XDG_CONFIG_HOME", home_->config());
        env.insert("XDG_RUNTIME_DIR", home_->run());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QN_USB2_LOG", "1");
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(TARNAPP_PATH, {"--simulate", "--connect"});
        QVERIFY(app.waitForStarted());
        const QString lock = home_->run() + "/ORVEL ZAD Camera.lock";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 15000);
        // The live picture runs only once the program is fully up, signal handling included;
        // a slow (sanitizer) build can take much longer than usual to get there.
        QByteArray log;
        // readAllStandardError returns only bytes not yet read, so they are appended to log until
        // the whole text has arrived.
        QTRY_VERIFY_WITH_TIMEOUT((log += app.readAllStandardError()).contains("first frame"), 30000);
        // No store file before the signal proves that the values checked below were written by the
        // shutdown it triggers.
        QVERIFY(!QFile::exists(home_->storeFile()));
        ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QSettings store(home_->storeFile(), QSettings::IniFormat);
        QCOMPARE(store.value("ScanInfo/SubWidth").toInt(), 800);
        QCOMPARE(store.value("ScanInfo/Language").toInt(), 1);
        QCOMPARE(store.value("ScanInfo/ScaleMode").toInt(), 1);  // the live window closed too
        // The lock file is removed on the way out.
        QVERIFY(!QFile::exists(lock));
    }

    // The log tells a camera's return as it tells its loss.
    void theLogTellsACameraLostAndBack() {
        // One simulated camera in slot 0; the program is started without --simulate and finds it
        // through QN_CAMERA_DIR.
        tarn::sim::Simulator sim(tarn::sim::SimOptions{.dir = {}, .slots = {{.slot = 0}}});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_->path());
        env.insert("XDG_CONFIG_HOME", home_->config());
        env.insert("XDG_RUNTIME_DIR", home_->run());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QN_USB2_LOG", "1");
        env.insert("QN_CAMERA_DIR", QString::fromStdString(sim.dir()));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(TARNAPP_PATH, {"--connect"});
        QVERIFY(app.waitForStarted());
        QByteArray log;
        // Waits up to 30 seconds for text to appear, appending standard error to log as it arrives
        // so earlier lines stay searchable.
        auto logged = [&](const char* text) {
            return QTest::qWaitFor([&] { return (log += app.readAllStandardError()).contains(text); }, 30000);
        };
        QVERIFY2(logged("first frame"), log.constData());
        sim.unplug(0);
        QVERIFY2(logged("no frame from the camera"), log.constData());
        // The return message must not appear before the camera is actually plugged back.
        QVERIFY(!log.contains("camera back"));
        sim.replug(0);
        QVERIFY2(logged("camera back"), log.constData());
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(15000));
    }

    // A terminal or a package script asks without any display.
    void helpAndVersionNeedNoDisplay_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << "--help"
                                << "usage: tarnapp";
        QTest::newRow("--version") << "--version"
                                   << "tarnapp 1.";
    }
    // With the platform and display variables removed, both options must still exit with code 0
    // and print their text to standard output.
    void helpAndVersionNeedNoDisplay() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(TARNAPP_PATH, {option});
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).startsWith(expected));
    }

    // The leading space in " 1.10" shows whitespace is tolerated and it still counts as USB 1.1;
    // "two" has no number and counts as absent.
    void hostControllerCheck_data() {
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<bool>("present");
        QTest::newRow("EHCI 2.00") << QStringList{"2.00"} << true;
        QTest::newRow("USB 1.1 only") << QStringList{" 1.10"} << false;
        QTest::newRow("xHCI pair") << QStringList{"1.10", "3.00"} << true;
        QTest::newRow("garbage") << QStringList{"two"} << false;
        QTest::newRow("no hubs") << QStringList{} << false;
    }
    void hostControllerCheck() {
        QFETCH(QStringList, versions);
        QFETCH(bool, present);
        QTemporaryDir sys;
        fakeSysfs(sys.path(), versions);
        RecordingSink sink;
        // run returns whether a USB 2.0 or later hub exists and reports nothing in any of these
        // rows.
        QCOMPARE(HostControllerCheck(sys.path()).run(sink), present);
        QVERIFY(sink.texts.isEmpty());
    }

    // With no devices folder at all, the list itself cannot be read, so the check fails with one
    // message.
    void hostListUnavailable() {
        QTemporaryDir sys;
        RecordingSink sink;
        QVERIFY(!HostControllerCheck(sys.path()).run(sink));
        QCOMPARE(sink.texts, QStringList{"GetClassDevs(All Present Devices fail"});
    }

    // With only a 1.10 hub, run must return 1 before entering the event loop.
    void runEndsAtOnceWithoutUsb2Host() {
        QTemporaryDir sys;
        fakeSysfs(sys.path(), {"1.10"});
        RecordingSink sink;
        CamApp app(offlineOptions(sys.path(), sys.path()));
        QVERIFY(app.initApplication());
        QVERIFY(app.initInstance());
        bool loopRan = false;
        QTimer::singleShot(0, [&] {
            loopRan = true;
            QCoreApplication::quit();
        });
        QCOMPARE(app.run(), 1);
        // The zero-delay timer never fired, so run returned without entering the event loop.
        QVERIFY(!loopRan);
        QCOMPARE(sink.texts, QStringList{"Your MainBoard Doesnt Support the USB2.0, Sorry, you cant run the Program."});
        app.exitInstance(1);
        QCoreApplication::processEvents();  // the guard timer fires here, harmlessly
    }

    // A simulated camera passes the check even with no USB tree at all.
    void simulatedCameraPassesTheCheck() {
        QTemporaryDir sys;  // no USB at all
        CamApp::Options o = offlineOptions(sys.path(), sys.path());
        o.simulated = true;
        CamApp app(o);
        QVERIFY(app.hostControllerCheck());
    }

private:
    // Made fresh by init and reset by cleanup, so each test has its own home.
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
