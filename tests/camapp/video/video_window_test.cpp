/*
 * Drives the live video window end to end against a simulated camera, through a LiveWindowRig that
 * builds the main frame and connects. Each test gets a fresh temporary home in init, so store
 * files, named sets and presets written by one test never reach another. The tests run commands
 * through the command table or the window, then check three things together: the camera session's
 * state, the action enabled/checked marks, and what the camera library itself reports (preview
 * data, paused frames, frame rate). Some tests destroy a rig and build a new one to prove that
 * settings persist across a restart.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <memory>
#include <vector>

#include "analysis/analysis_command_ids.h"
#include "analysis/histogram_dock.h"
#include "analysis/live_analysis.h"
#include "analysis/profile_dock.h"
#include "camera/camera_session.h"
#include "recording_sink.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "shell/string_table.h"
#include "simulator.h"
#include "store/defaults_file.h"
#include "store/param_set_list.h"
#include "support/live_window_rig.h"
#include "support/temp_home.h"
#include "video/time_lapse_capture.h"
#include "video/video_command_ids.h"
#include "video/video_document.h"
#include "video/video_frame.h"
#include "video/video_view.h"

using namespace tarn::app;

namespace {

// Reports whether any byte differs from the first. A buffer of 0 or 1 bytes counts as uniform, so
// a blank or all-one-colour picture fails.
bool varied(const unsigned char* p, size_t n) {
    for (size_t i = 1; i < n; ++i)
        if (p[i] != p[0]) return true;
    return false;
}

// The fields go into the set in its stored order: name, height before width, offsets, exposure,
// three gains, then preview width and height.
SettingParam makeSet(const char* name, int w, int h, int x, int y, int exposure, int r, int g, int b, int pw, int ph) {
    auto n = [](int v) { return QByteArray::number(v); };
    return SettingParam({name, n(h), n(w), n(x), n(y), n(exposure), n(r), n(g), n(b), n(pw), n(ph), QByteArray("1")});
}

using Rig = tarn::test::LiveWindowRig;

}  // namespace

class VideoWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new temporary home for every test function, dropped in cleanup along with the camera
    // directory variable, so no test sees another's files.
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() {
        qunsetenv("QN_CAMERA_DIR");
        home_.reset();
    }

    // Checks that connecting raises no message, starts the camera, and opens the window maximised
    // with the simulator's serial in its title.
    void connectShowsTheLivePictureInTheView() {
        RecordingSink sink;
        Rig rig;
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        QVERIFY(sink.texts.isEmpty());
        QVERIFY(rig.frame->camera().started());
        QVERIFY(rig.frame->mdiArea()->currentSubWindow()->isMaximized());
        QCOMPARE(w->windowTitle(), QStringLiteral("Video Window - QN2SIM0000"));
        QCOMPARE(w->paneText(1), QStringLiteral("Frame rate:"));

        // The library's preview is the viewport's child, at the origin, frame-sized.
        const auto children = w->view().previewParent()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(children.size(), 1);
        QWidget* preview = children.first();
        const ViewWin v = rig.viewWin();
        QCOMPARE(QRect(v.X, v.Y, v.Width, v.Height), QRect(0, 0, 800, 600));
        QCOMPARE(preview->geometry(), QRect(0, 0, 800, 600));

        // The buffer holds 800x600 pixels of 3-byte RGB, matching the default view window. The
        // loop polls for up to 10 s because frames reach the library asynchronously.
        std::vector<unsigned char> rgb(800 * 600 * 3);
        QTRY_VERIFY_WITH_TIMEOUT(QN_Usb2GetPreviewData(rig.frame->camera().handle(), rgb.data()) == QN_STATUS_OK &&
                                     varied(rgb.data(), rgb.size()),
                                 10000);
        const QImage shown = preview->grab().toImage();
        QVERIFY(varied(shown.constBits(), size_t(shown.sizeInBytes())));

        // The comma operator calls showFrameRate on every poll, so the pane is refreshed until the
        // measured rate is above zero.
        QTRY_VERIFY_WITH_TIMEOUT((w->showFrameRate(), w->paneText(1).startsWith(QStringLiteral("Frame rate: ")) &&
                                                          w->paneText(1) != QStringLiteral("Frame rate: 0.00")),
                                 10000);

        // Scrolling moves the preview with the contents; a refresh sends the same place.
        rig.window()->commands()->run(cmd::CaptureSizeLast);
        QCOMPARE(w->document().previewWidth(), 2048);
        w->view().horizontalScrollBar()->setValue(100);
        w->view().verticalScrollBar()->setValue(50);
        QCOMPARE(preview->pos(), QPoint(-100, -50));
        w->view().refreshViewWindow();
        QCOMPARE(rig.viewWin().X, -100);
        QCOMPARE(rig.viewWin().Y, -50);
        QCOMPARE(preview->pos(), QPoint(-100, -50));
    }

    void startPauseStopStatesAndCommandRules() {
        // A saved set is written before connecting, so the window loads it with the user-set box.
        QDir().mkpath(home_->settingsFolder());
        ParamSetList sets(home_->settingsFolder() + "/Param");
        sets.append(makeSet("Indoor", 640, 480, 0, 0, 500, 30, 30, 30, 640, 480));
        QCOMPARE(sets.save(), 0);

        Rig rig;
        QVERIFY(rig.connect());
        struct Step {
            const char* name;
            int command;
            bool started;
            bool paused;
        };
        // A command of 0 means nothing is run; that step checks the state straight after
        // connecting. Pause followed by Start resumes, and Stop works from paused as well as from
        // running.
        const Step steps[] = {
            {"after connect", 0, true, false},
            {"pause", cmd::PauseVideo, true, true},
            {"start resumes", cmd::StartVideo, true, false},
            {"pause again", cmd::PauseVideo, true, true},
            {"stop from paused", cmd::StopVideo, false, false},
            {"start from stopped", cmd::StartVideo, true, false},
            {"stop", cmd::StopVideo, false, false},
        };
        std::vector<unsigned char> rgb(800 * 600 * 3);
        for (const Step& s : steps) {
            if (s.command) QVERIFY2(rig.frame->runCommand(s.command), s.name);
            MainFrame& f = *rig.frame;
            QVERIFY2(f.camera().started() == s.started && f.camera().paused() == s.paused, s.name);
            QVERIFY2(f.camera().connected(), s.name);
            // Live means running and not paused. Commands that need fresh frames (deleting a set,
            // the gamma table, black-and-white, white balance) are enabled only then.
            const bool live = s.started && !s.paused;
            struct Rule {
                int id;
                bool enabled;
                bool checked;
            };
            const Rule rules[] = {
                {cmd::StartVideo, true, s.started}, {cmd::PauseVideo, s.started, s.paused},
                {cmd::StopVideo, s.started, false}, {cmd::DeleteSetting, live, false},
                {cmd::LoadGammaTable, live, false}, {cmd::BwShow, live, false},
                {cmd::ClearView, true, true},       {cmd::OneFrame, s.started, false},
            };
            for (const Rule& r : rules) {
                const QByteArray what = QByteArray(s.name) + ", command " + QByteArray::number(r.id);
                QAction* a = rig.table().action(r.id);
                QVERIFY2(a->isEnabled() == r.enabled, what);
                QVERIFY2(a->isChecked() == r.checked, what);
            }
            QVERIFY2(f.commands().action(cmd::AutoWhiteBalance)->isEnabled() == live, s.name);
            // The library agrees: a frozen frame only while paused, a frame rate only while running.
            const bool frozen = QN_Usb2GetPausedRgbData(f.camera().handle(), rgb.data()) == QN_STATUS_OK;
            QVERIFY2(frozen == s.paused, s.name);
            float rate = 0;
            QVERIFY2((QN_Usb2GetFrameRate(f.camera().handle(), &rate) == QN_STATUS_OK) == s.started, s.name);
        }
    }

    void gammaBwAndClearViewSwitches() {
        Rig rig;
        QVERIFY(rig.connect());
        // Turning the gamma value on first lets the test see that loading the table switches the
        // value off, since the two are exclusive.
        rig.frame->camera().setGammaValue(1.0f, true);
        const FrameSettings& s = rig.frame->camera().settings();
        QVERIFY(rig.table().run(cmd::LoadGammaTable));
        QCOMPARE(s.gammaTableOn, 1);
        QCOMPARE(s.gammaValueOn, 0);
        QVERIFY(rig.table().action(cmd::LoadGammaTable)->isChecked());
        QVERIFY(!rig.table().action(cmd::AdjustGammaValue)->isChecked());
        // Running the command a second time toggles the table back off.
        QVERIFY(rig.table().run(cmd::LoadGammaTable));
        QCOMPARE(s.gammaTableOn, 0);

        QVERIFY(rig.table().run(cmd::BwShow));
        QVERIFY(rig.frame->camera().blackWhite());
        QVERIFY(rig.table().action(cmd::BwShow)->isChecked());
        // A grey picture reaches the preview.
        std::vector<unsigned char> rgb(800 * 600 * 3);
        // Grey means every pixel has R = G = B, and the picture must still vary so that a black
        // frame does not pass.
        auto grey = [&] {
            if (QN_Usb2GetPreviewData(rig.frame->camera().handle(), rgb.data()) != QN_STATUS_OK) return false;
            for (size_t i = 0; i < rgb.size(); i += 3)
                if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2]) return false;
            return varied(rgb.data(), rgb.size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(grey(), 10000);

        // ClearView is a toggle, so the expectation is worked out from whatever state it had
        // before.
        const int clear = s.clearView;
        QVERIFY(rig.table().run(cmd::ClearView));
        QCOMPARE(s.clearView, clear ? 0 : 1);
        QCOMPARE(rig.table().action(cmd::ClearView)->isChecked(), s.clearView != 0);
    }

    void captureSizeAndSubSampling() {
        Rig rig;
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        const CapInfo& cap = rig.frame->camera().capInfo();
        // Lists every checked capture-size action; the size entries must act as a radio group with
        // exactly one mark.
        auto marked = [&] {
            QList<int> on;
            for (int id = cmd::CaptureSizeFirst; id <= cmd::CaptureSizeLast; ++id)
                if (rig.table().action(id)->isChecked()) on << id;
            return on;
        };
        // This starts from the same window as the first geometry row, so the offsets below match
        // that test: full sensor at 0,0, then 320x240 at 864,648.
        QVERIFY(rig.frame->camera().setWindow(640, 480, 704, 528, QSize(640, 480)));
        QVERIFY(rig.table().run(cmd::CaptureSizeLast));
        QCOMPARE(cap.HorizontalOffset, 0u);
        QCOMPARE(cap.VerticalOffset, 0u);
        QCOMPARE(marked(), QList<int>{cmd::CaptureSizeLast});
        QVERIFY(rig.table().run(cmd::CaptureSizeFirst));
        QCOMPARE(cap.HorizontalOffset, 864u);
        QCOMPARE(cap.VerticalOffset, 648u);
        QCOMPARE(rig.frame->camera().settings().previewW, 320);
        QCOMPARE(rig.viewWin().Width, 320);
        QCOMPARE(rig.viewWin().Height, 240);
        QCOMPARE(marked(), QList<int>{cmd::CaptureSizeFirst});

        // Index 6 of the size list is the 1280x1024 entry.
        const int k1280 = cmd::CaptureSizeFirst + 6;
        QVERIFY(rig.table().run(k1280));
        // Setting the flip bit through applyCapture lets the test prove that sub-sampling rewrites
        // only the decimation bits of Control.
        CapInfo flipped = cap;  // as a named set with the flip bit brings it
        flipped.Control |= QN_CONTROL_FLIP;
        QVERIFY(rig.frame->camera().applyCapture(flipped, rig.frame->camera().previewSize()));
        QVERIFY(rig.table().run(cmd::SubSample4));
        QCOMPARE(w->scaleMode(), 4);
        QCOMPARE(rig.frame->camera().settings().previewW, 320);
        // 1280x1024 divided by 4 gives the 320x256 preview.
        QCOMPARE(rig.frame->camera().settings().previewH, 256);
        QCOMPARE((cap.Control >> 3) & 3, 0b01);
        QVERIFY(cap.Control & QN_CONTROL_FLIP);
        QCOMPARE(w->document().previewWidth(), 320);
        QCOMPARE(w->document().previewHeight(), 256);
        QCOMPARE(rig.viewWin().Width, 320);
        QCOMPARE(rig.viewWin().Height, 256);
        for (int id : {cmd::NoSubSample, cmd::SubSample2, cmd::SubSample4, cmd::SubSample8})
            QCOMPARE(rig.table().action(id)->isChecked(), id == cmd::SubSample4);
        // A size chosen with sub-sampling on gives the divided preview size.
        QVERIFY(rig.table().run(cmd::CaptureSizeLast));
        // Full sensor 2048x1536 divided by the active factor of 4 gives 512x384.
        QCOMPARE(rig.frame->camera().settings().previewW, 512);
        QCOMPARE(rig.frame->camera().settings().previewH, 384);

        // While recording neither command changes anything.
        rig.frame->camera().setRecording(true);
        const CapInfo before = cap;
        const FrameSettings settingsBefore = rig.frame->camera().settings();
        QVERIFY(rig.table().run(cmd::CaptureSizeFirst));
        QVERIFY(rig.table().run(cmd::SubSample8));
        QCOMPARE(cap.Width, before.Width);
        QCOMPARE(cap.HorizontalOffset, before.HorizontalOffset);
        QCOMPARE(cap.Control, before.Control);
        QCOMPARE(rig.frame->camera().settings().previewW, settingsBefore.previewW);
        QCOMPARE(w->scaleMode(), 4);
        QCOMPARE(marked(), QList<int>{cmd::CaptureSizeLast});
        rig.frame->camera().setRecording(false);
    }

    void namedSetsAndPresets() {
        QDir().mkpath(home_->settingsFolder());
        DefaultsFile defaults(home_->settingsFolder() + "/Default.ini");
        // Writes the standard preset file so the preset box has its four entries.
        QVERIFY(defaults.writePresets());
        {
            ParamSetList sets(home_->settingsFolder() + "/Param");
            sets.append(makeSet("Indoor", 1024, 768, 100, 200, 900, 40, 30, 20, 512, 384));
            sets.append(makeSet("Odd", 700, 500, 8, 4, 300, 10, 11, 12, 700, 500));
            sets.append(makeSet("bright", 640, 480, 0, 0, 100, 1, 2, 3, 640, 480));
            QCOMPARE(sets.save(), 0);
        }
        RecordingSink sink;
        Rig rig;
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        QComboBox* sets = w->userSetBox();
        QComboBox* presets = w->presetBox();
        auto items = [](QComboBox* box) {
            QStringList out;
            for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
            return out;
        };
        // The box sorts names without regard to case ("bright" before "Indoor"). The file keeps
        // the order the sets were appended, as the load at the end shows.
        QCOMPARE(items(sets), (QStringList{"bright", "Indoor", "Odd"}));
        QCOMPARE(sets->currentIndex(), -1);
        QCOMPARE(items(presets), (QStringList{"Cloudy", "Fluorescent", "Incandescent", "Sunlight"}));
        // Nothing shows as chosen that was not applied.
        QCOMPARE(presets->currentIndex(), -1);
        // activated is raised by hand because setCurrentIndex alone does not emit it, and the
        // window applies a choice only on activated.
        auto choose = [](QComboBox* box, const QString& text) {
            const int i = box->findText(text);
            box->setCurrentIndex(i);
            Q_EMIT box->activated(i);
        };
        const CapInfo& cap = rig.frame->camera().capInfo();
        const uint8_t control = cap.Control;

        choose(presets, "Sunlight");
        QCOMPARE(sets->currentIndex(), -1);
        QCOMPARE((QList<int>{cap.Gain[0], cap.Gain[1], cap.Gain[2]}), (QList<int>{31, 23, 39}));

        // Applying a set copies its window, exposure and gains but leaves the Control bits
        // untouched. The preview size comes from the set's own 512x384 fields.
        choose(sets, "Indoor");
        QCOMPARE(presets->currentIndex(), 0);
        QCOMPARE((QList<uint>{cap.Width, cap.Height, cap.HorizontalOffset, cap.VerticalOffset, cap.Exposure}),
                 (QList<uint>{1024, 768, 100, 200, 900}));
        QCOMPARE((QList<int>{cap.Gain[0], cap.Gain[1], cap.Gain[2]}), (QList<int>{40, 30, 20}));
        QCOMPARE(cap.Control, control);
        QCOMPARE(w->document().previewWidth(), 512);
        QCOMPARE(w->document().previewHeight(), 384);
        QCOMPARE(rig.viewWin().Width, 512);
        // Index 5 is the 1024x768 entry, which matches the set's size.
        QVERIFY(rig.table().action(cmd::CaptureSizeFirst + 5)->isChecked());
        // An unlisted size leaves the mark where it was.
        choose(sets, "Odd");
        QCOMPARE(cap.Width, 700u);
        QVERIFY(rig.table().action(cmd::CaptureSizeFirst + 5)->isChecked());

        // Paused: a preset still applies, deleting is off.
        QVERIFY(rig.table().run(cmd::PauseVideo));
        choose(presets, "Cloudy");
        QCOMPARE((QList<int>{cap.Gain[0], cap.Gain[1], cap.Gain[2]}), (QList<int>{49, 28, 38}));
        QVERIFY(!rig.table().isEnabled(cmd::DeleteSetting));

        // Stopped: neither a set nor a preset applies.
        QVERIFY(rig.table().run(cmd::StopVideo));
        // Stopped, the window and the gains keep the values from "Odd" and "Cloudy".
        choose(sets, "Indoor");
        QCOMPARE(cap.Width, 700u);
        choose(presets, "Fluorescent");
        QCOMPARE(int(cap.Gain[0]), 49);

        QVERIFY(rig.table().run(cmd::StartVideo));
        sets->setCurrentIndex(sets->findText("Odd"));
        // The queued answer confirms the delete question, which the sink records with the set's
        // name added to the string.
        sink.answers << true;
        QVERIFY(rig.table().run(cmd::DeleteSetting));
        QCOMPARE(sink.questions, QStringList{StringTable::text(StringTable::DeleteSetting) + "Odd"});
        QCOMPARE(items(sets), (QStringList{"bright", "Indoor"}));
        QCOMPARE(sets->currentIndex(), -1);
        ParamSetList onDisk(home_->settingsFolder() + "/Param");
        onDisk.load();
        QCOMPARE(onDisk.names(), (QStringList{"Indoor", "bright"}));
    }

    // Whatever the store or the sets hold, "&Connect" shows a live picture:
    // a window the library refuses is neither kept nor stored.
    void noStoredOrChosenWindowLocksTheCameraOut() {
        {
            // The stored sub-window and preview width are zero, and the set's width and height
            // fields are not numbers. Both must fall back to the 800x600 default.
            QSettings store(home_->storeFile(), QSettings::IniFormat);
            store.setValue("ScanInfo/SubWidth", 0);
            store.setValue("ScanInfo/SubHeight", 600);
            store.setValue("ScanInfo/PreviewW", 0);
        }
        QDir().mkpath(home_->settingsFolder());
        {
            ParamSetList sets(home_->settingsFolder() + "/Param");
            SettingParam broken = makeSet("Broken", 0, 0, 0, 0, 300, 1, 2, 3, 640, 480);
            broken.setText(SettingParam::Width, "wide");
            broken.setText(SettingParam::Height, "tall");
            sets.append(broken);
            QCOMPARE(sets.save(), 0);
        }
        RecordingSink sink;
        {
            Rig rig;
            VideoFrame* w = rig.connect();
            QVERIFY(w);
            QVERIFY(sink.texts.isEmpty());
            QVERIFY(rig.frame->camera().started());
            const CapInfo& cap = rig.frame->camera().capInfo();
            QCOMPARE(QSize(int(cap.Width), int(cap.Height)), QSize(800, 600));
            QCOMPARE(rig.viewWin().Width, 800);

            QComboBox* sets = w->userSetBox();
            sets->setCurrentIndex(sets->findText("Broken"));
            Q_EMIT sets->activated(sets->currentIndex());
            QCOMPARE(QSize(int(cap.Width), int(cap.Height)), QSize(800, 600));
            QCOMPARE(QSize(rig.viewWin().Width, rig.viewWin().Height), QSize(800, 600));
            QVERIFY(rig.frame->camera().started());

            // Closing and connecting again exercises the path that reads the store a second time
            // within the same run.
            rig.frame->mdiArea()->currentSubWindow()->close();
            QTRY_VERIFY(rig.frame->mdiArea()->subWindowList().isEmpty());
            QVERIFY(rig.connect());
            QVERIFY(sink.texts.isEmpty());
            QVERIFY(rig.frame->camera().started());
        }
        // The rig has been destroyed, so the store now holds the 800-wide window actually used,
        // not the zeros written above.
        QSettings store(home_->storeFile(), QSettings::IniFormat);
        QCOMPARE(store.value("ScanInfo/SubWidth").toInt(), 800);
        QCOMPARE(store.value("ScanInfo/PreviewW").toInt(), 800);

        Rig again;
        QVERIFY(again.connect());
        QVERIFY(sink.texts.isEmpty());
        QVERIFY(again.frame->camera().started());
    }

    void toolbarAndWindowDress() {
        Rig rig;
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(rig.frame.get()));
        QToolBar* bar = w->toolBar();

        // Toolbar 132 as listed: 0 a separator; the two lists stand in for two buttons.
        QList<int> ids;
        // Separators are recorded as 0; every other action carries its command id in data().
        for (QAction* a : bar->actions()) ids << (a->isSeparator() ? 0 : a->data().toInt());
        const QList<int> expected{cmd::StartVideo,
                                  cmd::PauseVideo,
                                  cmd::StopVideo,
                                  0,
                                  cmd::ControlPanel,
                                  0,
                                  cmd::BwShow,
                                  cmd::LoadGammaTable,
                                  cmd::AutoExposureContinuous,
                                  0,
                                  cmd::OneFrame,
                                  cmd::DeleteSetting,
                                  cmd::UserSetBox,
                                  cmd::ToolbarSpare1,
                                  cmd::ToolbarSpare2,
                                  cmd::PresetBox,
                                  cmd::ToolbarSpare3};
        QCOMPARE(ids, expected);
        QCOMPARE(bar->iconSize(), QSize(32, 32));
        for (QAction* a : bar->actions()) {
            const int id = a->data().toInt();
            // The two combo boxes are widgets rather than icon buttons, so they are skipped. The
            // three spare slots have icons but stay disabled, while every real command needs both
            // a tool tip and a status tip.
            if (a->isSeparator() || id == cmd::UserSetBox || id == cmd::PresetBox) continue;
            QVERIFY2(!a->icon().isNull(), qPrintable(QString::number(id)));
            QCOMPARE(a->icon().actualSize(QSize(32, 32)), QSize(32, 32));
            const bool spare = id == cmd::ToolbarSpare1 || id == cmd::ToolbarSpare2 || id == cmd::ToolbarSpare3;
            if (spare)
                QVERIFY(!a->isEnabled());
            else
                QVERIFY2(!a->toolTip().isEmpty() && !a->statusTip().isEmpty(), qPrintable(a->text()));
        }
        QCOMPARE(rig.table().action(cmd::StartVideo)->toolTip(), QStringLiteral("Start Video"));

        // A menu prompt shows in pane 0 (the menus hang in the main frame's menu bar).
        QAction* start = rig.table().action(cmd::StartVideo);
        start->showStatusText(rig.frame->menuBar());
        QCOMPARE(w->paneText(0), QStringLiteral("Start the live video."));

        // The bar has a title, and its own menu entry and "Show Tool Bar" agree.
        QVERIFY(!bar->windowTitle().isEmpty());
        QVERIFY(!bar->toggleViewAction()->text().isEmpty());
        // Hiding through the bar's own toggle must clear the menu command's check, and running the
        // command must show the bar and check the toggle again.
        bar->toggleViewAction()->trigger();
        QVERIFY(bar->isHidden());
        QVERIFY(!rig.table().action(cmd::ShowToolBar)->isChecked());
        QVERIFY(rig.table().run(cmd::ShowToolBar));
        QVERIFY(bar->isVisible());
        QVERIFY(bar->toggleViewAction()->isChecked());

        // It opens maximised; "&Cascade" makes it an ordinary window, and
        // maximising it again fills the area.
        auto* sub = rig.frame->mdiArea()->currentSubWindow();
        QVERIFY(sub->isMaximized());
        QVERIFY(rig.table().run(cmd::Cascade));
        QTRY_VERIFY(!sub->isMaximized());
        sub->showMaximized();
        QTRY_COMPARE(sub->size(), rig.frame->mdiArea()->viewport()->size());

        // Around the picture: the view's ordinary background.
        QWidget* viewport = w->view().previewParent();
        // The viewport must be wider than 820 so that pixel 810 falls outside the 800-wide
        // picture.
        QTRY_VERIFY(viewport->width() > 820);
        const QImage shot = viewport->grab().toImage();
        QCOMPARE(shot.pixelColor(810, 5), w->view().palette().color(QPalette::Window));
    }

    void escapeTogglesFullScreenAndRestores() {
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.frame.get()));
        // The frame's geometry is captured before full screen so the restore can be compared with
        // it exactly.
        const QRect placement = rig.frame->geometry();
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        QVERIFY(w->toolBar()->isVisible());
        QVERIFY(w->statusBar()->isVisible());
        // 1280 x 1024 is 5:4, the screen another shape: the picture keeps its own.
        QVERIFY(rig.run(cmd::CaptureSizeFirst + 6));
        QCOMPARE(rig.camera().capInfo().Width, 1280u);

        QTest::keyClick(&w->view(), Qt::Key_Escape);
        QVERIFY(rig.frame->fullScreenOn());
        QVERIFY(!w->toolBar()->isVisible());
        QVERIFY(!w->statusBar()->isVisible());
        const QRect screen = w->screen()->geometry();
        const QSize fitted = QSize(1280, 1024).scaled(screen.size(), Qt::KeepAspectRatio);
        // This guard ensures the fitted size leaves borders, so the black-margin and centring
        // checks below cannot pass by accident.
        QVERIFY(fitted != screen.size());
        QCOMPARE(QSize(rig.frame->camera().settings().previewW, rig.frame->camera().settings().previewH), fitted);
        QCOMPARE(QSize(w->document().previewWidth(), w->document().previewHeight()), fitted);

        // Edge to edge: no caption, border or scroll bar; the picture in the
        // middle at one scale both ways, black around it.
        auto* sub = rig.frame->mdiArea()->currentSubWindow();
        QVERIFY(sub->windowFlags() & Qt::FramelessWindowHint);
        QTRY_COMPARE(QRect(sub->mapToGlobal(QPoint(0, 0)), sub->size()), screen);
        QVERIFY(!w->view().horizontalScrollBar()->isVisible());
        QVERIFY(!w->view().verticalScrollBar()->isVisible());
        QWidget* preview = w->view().previewParent()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).value(0);
        QVERIFY(preview);
        QRect centred(QPoint(0, 0), fitted);
        centred.moveCenter(screen.center());
        // One pixel of slack allows for rounding when the fitted picture is centred on an odd
        // remainder.
        QTRY_VERIFY(qAbs(preview->mapToGlobal(QPoint(0, 0)).x() - centred.x()) <= 1 &&
                    qAbs(preview->mapToGlobal(QPoint(0, 0)).y() - centred.y()) <= 1);
        QCOMPARE(preview->size(), fitted);
        QVERIFY(QTest::qWaitFor([&] {
            const QImage shot = w->view().viewport()->grab().toImage();
            return shot.pixelColor(2, 2) == Qt::black &&
                   shot.pixelColor(shot.width() - 3, shot.height() - 3) == Qt::black;
        }));

        // A preset puts the focus on the main frame; Esc still leaves.
        QComboBox* presets = w->presetBox();
        // Choosing a preset moves keyboard focus away from the view, so the second Escape is sent
        // to the main frame.
        presets->setCurrentIndex(0);
        Q_EMIT presets->activated(0);
        QVERIFY(!w->view().hasFocus());
        QTest::keyClick(rig.frame.get(), Qt::Key_Escape);
        QVERIFY(!rig.frame->fullScreenOn());
        QTRY_COMPARE(rig.frame->geometry(), placement);
        QVERIFY(!(sub->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(sub->isMaximized());
        QVERIFY(w->toolBar()->isVisible());
        QVERIFY(w->statusBar()->isVisible());
        const CapInfo& cap = rig.camera().capInfo();
        // After leaving full screen, the preview goes back to the capture size at the left edge.
        QCOMPARE(rig.frame->camera().settings().previewW, int(cap.Width));
        QCOMPARE(rig.frame->camera().settings().previewH, int(cap.Height));
        QCOMPARE(rig.viewWin().Width, int(cap.Width));
        QCOMPARE(rig.viewWin().Height, int(cap.Height));
        QCOMPARE(rig.viewWin().X, 0);
    }

    // The docks, their options and the Time-Lapse dialog's values come back
    // as the user left them after the program starts again.
    void docksAndDialogValuesComeBackAfterARestart() {
        {
            // This scope is the first run of the program; destroying the rig at its end is what
            // saves the docks and dialog values.
            Rig rig;
            VideoFrame* w = rig.connect();
            QVERIFY(w);
            QVERIFY(w->commands()->run(cmd::Histogram));
            HistogramDock* histogram = w->analysis().histogram();
            w->addDockWidget(Qt::LeftDockWidgetArea, histogram);
            histogram->logBox()->click();
            QVERIFY(w->commands()->run(cmd::LineProfile));
            // Running the command twice opens the profile dock and closes it again, so it should
            // come back hidden.
            QVERIFY(w->commands()->run(cmd::LineProfile));  // opened and closed again
            const QString folder = home_->path();
            // The runner stands in for the modal dialog: it fills the fields, accepts, and reports
            // acceptance. The queued answer covers the question the command asks before capturing,
            // and the capture is stopped straight away.
            w->timeLapse().setDialogRunner([folder](TimeLapseDialog& d) {
                d.findChild<QLineEdit*>(QStringLiteral("interval"))->setText(QStringLiteral("7"));
                d.findChild<QLineEdit*>(QStringLiteral("count"))->setText(QStringLiteral("1"));
                d.findChild<QLineEdit*>(QStringLiteral("folder"))->setText(folder);
                d.findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("tarn-restart-test"));
                d.accept();
                return d.result() == QDialog::Accepted;
            });
            RecordingSink sink;
            sink.answers = {true};
            QVERIFY(w->commands()->run(cmd::TimeLapse));
            w->timeLapse().stop();
        }
        Rig rig;
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        HistogramDock* histogram = w->analysis().histogram();
        QVERIFY(!histogram->isHidden());
        QCOMPARE(w->dockWidgetArea(histogram), Qt::LeftDockWidgetArea);
        QVERIFY(histogram->logBox()->isChecked());
        QVERIFY(w->commands()->isChecked(cmd::Histogram));
        QVERIFY(w->analysis().profile()->isHidden());
        TimeLapseDialog::Values shown;
        // The second runner only reads the values the dialog opened with, then returns false so
        // nothing is captured.
        w->timeLapse().setDialogRunner([&](TimeLapseDialog& d) {
            shown = d.values();
            return false;
        });
        QVERIFY(w->commands()->run(cmd::TimeLapse));
        QCOMPARE(shown.interval, 7.0);
        QCOMPARE(shown.count, int64_t(1));
        QCOMPARE(shown.name, QStringLiteral("tarn-restart-test"));
    }

    void resultsAndContinuousExposureReachThePane() {
        Rig rig;
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        // The result packs red in the low byte, green in the next, and blue in the third, so 16,
        // 32 and 48 show as R, G and B.
        rig.frame->camera().onWhiteBalanceResult(16u | (32u << 8) | (48u << 16));
        QCOMPARE(w->paneText(2), QStringLiteral("R:16, G:32, B:48, E:%1").arg(rig.frame->camera().capInfo().Exposure));

        // Off, the tick stops a one-shot exposure before it reports anything.
        QSignalSpy results(&rig.frame->camera(), &CameraSession::exposureResult);
        QVERIFY(rig.frame->camera().setExposure(4000));
        QVERIFY(rig.frame->commands().run(cmd::AutoExposure));
        w->continuousExposureTick();
        // Waiting 600 ms gives a one-shot exposure time to report, which makes the zero count
        // meaningful.
        QTest::qWait(600);
        QCOMPARE(results.count(), 0);
        QVERIFY(rig.frame->camera().exposureOn());

        // On, the tick runs the exposure and its results show.
        rig.frame->camera().setContinuousExposure(true);
        w->continuousExposureTick();
        QTRY_VERIFY_WITH_TIMEOUT(results.count() > 0, 10000);
        QVERIFY(w->paneText(2).endsWith(QStringLiteral(", E:%1").arg(rig.frame->camera().capInfo().Exposure)));
    }

    void closingDisconnectsAndKeepsTheBarSettings() {
        Rig rig;
        VideoFrame* w = rig.connect();
        QVERIFY(w);
        // The bar is visible after connecting, so running the command hides it. That state and
        // sub-sampling by 2 must survive closing the window.
        QVERIFY(rig.table().run(cmd::ShowToolBar));
        QVERIFY(!w->toolBar()->isVisible());
        QVERIFY(!rig.table().action(cmd::ShowToolBar)->isChecked());
        QVERIFY(rig.table().run(cmd::SubSample2));
        rig.frame->mdiArea()->currentSubWindow()->close();
        QTRY_VERIFY(rig.frame->mdiArea()->subWindowList().isEmpty());
        QVERIFY(!rig.frame->camera().connected());
        QVERIFY(!rig.frame->camera().started());
        QVERIFY(rig.frame->camera().handle() == nullptr);
        // Once the window is closed, the camera is disconnected, its handle is released, and
        // Connect can be run again.
        QVERIFY(rig.frame->commands().isEnabled(cmd::Connect));

        VideoFrame* again = rig.connect();
        QVERIFY(again);
        QVERIFY(rig.frame->camera().started());
        QVERIFY(again->toolBar()->isHidden());
        QVERIFY(again->statusBar()->isVisible());
        QCOMPARE(again->scaleMode(), 2);
        QVERIFY(rig.table().action(cmd::SubSample2)->isChecked());
    }

private:
    // Owned per test: created in init and reset in cleanup.
    std::unique_ptr<TempHome> home_;
};

// Unlike the geometry test, this one needs a full application object because it builds widgets and
// runs their event loop.
QTEST_MAIN(VideoWindowTest)
#include "video_window_test.moc"
