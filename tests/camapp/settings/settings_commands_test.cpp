// The three dialogs as a user reaches them from the live-video window, on
// the in-process camera: the control panel's pushes, "Save Param" into the
// window's set list, the gamma command in both modes, and the white-point
// dialog with the registrations that follow it.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <vector>

#include "camera/camera_session.h"
#include "device/device_link.h"
#include "settings/control_panel.h"
#include "settings/gain_page.h"
#include "settings/gamma_dialog.h"
#include "settings/save_name_dialog.h"
#include "settings/swatch_strip_widget.h"
#include "settings/white_point_dialog.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "support/live_window_rig.h"
#include "support/sim_options.h"
#include "support/temp_home.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

using namespace tarn::app;

// What the application asks of the library for the calls these dialogs
// make, recorded on the way to the real library.
namespace {
struct Calls {
    struct Awb {
        int r, g, b;
    };
    std::vector<Awb> awb;
    std::vector<int> ae;
    std::vector<std::pair<float, int>> gammaValue;
    std::vector<int> gammaTable;
    std::vector<int> removeNoise;
    void clear() { *this = {}; }
};
Calls calls;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
int32_t QN_Usb2SetAwbCallBackFunction(CameraHandle h, uint8_t r, uint8_t g, uint8_t b, AwbCallback cb,
                                      uint32_t* result) {
    calls.awb.push_back({r, g, b});
    static auto f = real<decltype(&QN_Usb2SetAwbCallBackFunction)>("QN_Usb2SetAwbCallBackFunction");
    return f(h, r, g, b, cb, result);
}
int32_t QN_Usb2SetAeCallBackFunction(CameraHandle h, uint8_t target, AeCallback cb, uint32_t* result) {
    calls.ae.push_back(target);
    static auto f = real<decltype(&QN_Usb2SetAeCallBackFunction)>("QN_Usb2SetAeCallBackFunction");
    return f(h, target, cb, result);
}
int32_t QN_Usb2SetGammaValue(CameraHandle h, float gamma, int32_t enable) {
    calls.gammaValue.push_back({gamma, enable});
    static auto f = real<decltype(&QN_Usb2SetGammaValue)>("QN_Usb2SetGammaValue");
    return f(h, gamma, enable);
}
int32_t QN_Usb2RemoveNoisePixel(CameraHandle h, int32_t enable) {
    calls.removeNoise.push_back(enable);
    static auto f = real<decltype(&QN_Usb2RemoveNoisePixel)>("QN_Usb2RemoveNoisePixel");
    return f(h, enable);
}
int32_t QN_Usb2SetGamma(CameraHandle h, const unsigned char* table, int32_t enable) {
    calls.gammaTable.push_back(enable);
    static auto f = real<decltype(&QN_Usb2SetGamma)>("QN_Usb2SetGamma");
    return f(h, table, enable);
}
}

namespace {

// The main frame with the live-video window on a running camera.
struct Rig : tarn::test::LiveWindowRig {
    Rig() : LiveWindowRig({}, true) {
        connect();
        calls.clear();
    }
    // Runs a command that opens a modal dialog; `inside` acts on the dialog
    // while it runs and must close it.
    template <typename D>
    void whileOpen(int command, std::function<void(D&)> inside) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            QVERIFY(d);
            seen = true;
            inside(*d);
            if (d->isVisible()) d->reject();
        });
        QVERIFY(frame->runCommand(command));
        QVERIFY(seen);
    }
    bool cameraHasGains(int r, int g, int b) {
        const auto c = sim.lastCommand(0);
        auto wire = [](int level) { return tarn::device::DeviceLink::wireGain(uint8_t(level)); };
        return c && c->capInfo.gain[0] == wire(r) && c->capInfo.gain[1] == wire(g) && c->capInfo.gain[2] == wire(b);
    }
};

}  // namespace

class SettingsCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() { home_.reset(); }

    void controlPanelPushesAndSavesIntoTheSetList() {
        Rig rig;
        QVERIFY(rig.window());
        rig.frame->runCommand(cmd::DetectNoise);
        QVERIFY(rig.camera().noiseDetected());
        const int green = rig.camera().capInfo().Gain[1], blue = rig.camera().capInfo().Gain[2];
        rig.whileOpen<ControlPanel>(cmd::ControlPanel, [&](ControlPanel& p) {
            QCOMPARE(p.windowTitle(), QStringLiteral("ControlPanel"));
            QVERIFY(!p.gainPage()->globalBox()->isChecked());
            QSlider* red = p.gainPage()->gainSlider(GainLink::Red);
            red->setFocus();
            QTest::keyClick(red, Qt::Key_Home);
            QCOMPARE(rig.camera().capInfo().Gain[0], 1);
            // The push clears the noise states.
            QVERIFY(!rig.camera().noiseDetected());
            QTRY_VERIFY(rig.cameraHasGains(1, green, blue));

            // "Save Param": the new set is in the window's list while the panel is still open.
            QTimer::singleShot(0, [&] {
                auto* save = qobject_cast<SaveNameDialog*>(QApplication::activeModalWidget());
                QVERIFY(save);
                save->nameEdit()->setText(QStringLiteral("Dim red"));
                save->accept();
            });
            p.saveParamButton()->click();
            QVERIFY(rig.window()->userSetBox()->findText(QStringLiteral("Dim red")) >= 0);
            QVERIFY(p.isVisible());
            p.gainPage()->globalBox()->setChecked(true);
            p.okButton()->click();
        });
        // Opened again: the values in force, "Global" off again.
        rig.whileOpen<ControlPanel>(cmd::ControlPanel, [&](ControlPanel& p) {
            QCOMPARE(p.gainPage()->gainSlider(GainLink::Red)->value(), 1);
            QVERIFY(!p.gainPage()->globalBox()->isChecked());
            p.close();
        });
        // Not offered while paused.
        rig.frame->runCommand(cmd::PauseVideo);
        QVERIFY(!rig.frame->commands().action(cmd::ControlPanel)->isEnabled());
    }

    // A gain moved on the control panel (or set any other way) shows in the
    // live window's readout at once.
    void readoutShowsTheGainsInForce() {
        Rig rig;
        rig.camera().onWhiteBalanceResult(22u | (35u << 8) | (32u << 16));
        const uint32_t exposure = rig.camera().capInfo().Exposure;
        QCOMPARE(rig.window()->paneText(2), QStringLiteral("R:22, G:35, B:32, E:%1").arg(exposure));
        rig.whileOpen<ControlPanel>(cmd::ControlPanel, [&](ControlPanel& p) {
            QSlider* red = p.gainPage()->gainSlider(GainLink::Red);
            red->setFocus();
            QTest::keyClick(red, Qt::Key_End);
            QCOMPARE(rig.window()->paneText(2), QStringLiteral("R:63, G:35, B:32, E:%1").arg(exposure));
            QSlider* e = p.gainPage()->exposureSlider();
            e->setFocus();
            QTest::keyClick(e, Qt::Key_Right);
            p.okButton()->click();
        });
        QCOMPARE(rig.window()->paneText(2), QStringLiteral("R:63, G:35, B:32, E:%1").arg(exposure + 1));
    }

    // A push of new capture settings ends noise removal on the menu and in
    // the library alike.
    void aPushEndsNoiseRemovalInTheLibraryToo() {
        Rig rig;
        QVERIFY(rig.frame->runCommand(cmd::DetectNoise));
        QVERIFY(rig.frame->runCommand(cmd::RemovalNoise));
        QVERIFY(rig.frame->commands().action(cmd::RemovalNoise)->isChecked());
        QCOMPARE(calls.removeNoise, std::vector<int>{1});
        rig.whileOpen<ControlPanel>(cmd::ControlPanel, [&](ControlPanel& p) {
            QSlider* red = p.gainPage()->gainSlider(GainLink::Red);
            red->setFocus();
            QTest::keyClick(red, Qt::Key_Right);
            p.okButton()->click();
        });
        QVERIFY(!rig.frame->commands().action(cmd::RemovalNoise)->isChecked());
        QCOMPARE(calls.removeNoise, (std::vector<int>{1, 0}));
        // Asked for again, removal needs a new map first.
        QVERIFY(!rig.camera().toggleNoiseRemoval());
    }

    void whitePointDialogThenTheRegistrationsWhateverItReturned() {
        Rig rig;
        // The first item of "&Video".
        const QList<QMenu*> menus = rig.window()->menus();
        QVERIFY(menus.size() > 1);
        QCOMPARE(menus[1]->actions().first(), rig.frame->commands().action(cmd::SelectWhitePoint));

        auto clickCell = [](SwatchStripWidget* strip, int cell) {
            const QPoint at = strip->strip().cell(cell).center();
            QTest::mouseClick(strip, Qt::LeftButton, {}, strip->mapFromParent(at));
        };
        rig.whileOpen<WhitePointDialog>(cmd::SelectWhitePoint, [&](WhitePointDialog& d) {
            clickCell(d.temperatureStrip(), 8);
            clickCell(d.exposureStrip(), 0);
            d.accept();
        });
        const FrameSettings& s = rig.camera().settings();
        QCOMPARE(s.colorIndex, 8);
        QCOMPARE(s.grayIndex, 0);
        QCOMPARE(calls.awb.size(), size_t(1));
        QCOMPARE(calls.awb[0].r, 95);
        QCOMPARE(calls.awb[0].g, 138);
        QCOMPARE(calls.awb[0].b, 240);
        QCOMPARE(calls.ae, std::vector<int>{100});

        rig.whileOpen<WhitePointDialog>(cmd::SelectWhitePoint, [&](WhitePointDialog& d) {
            clickCell(d.temperatureStrip(), 0);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        QCOMPARE(s.colorIndex, 8);
        QCOMPARE(calls.awb.size(), size_t(2));
        QCOMPARE(calls.awb[1].r, 95);
        QCOMPARE(calls.awb[1].b, 240);
        QCOMPARE(calls.ae, (std::vector<int>{100, 100}));
    }

    void gammaCommandOpensTheDialogOrSwitchesTheModeOff() {
        Rig rig;
        CommandTable& t = *rig.window()->commands();
        const FrameSettings& s = rig.camera().settings();
        QCOMPARE(s.gammaValueOn, 0);
        rig.whileOpen<GammaDialog>(cmd::AdjustGammaValue, [&](GammaDialog& d) {
            QTest::keyClick(d.slider(), Qt::Key_End);
            QTest::keyClick(&d, Qt::Key_Return);
        });
        // Shown on opening, as the slider moves, and kept by "OK".
        const std::vector<std::pair<float, int>> opened{{1.0f, 1}, {0.0f, 1}, {0.0f, 1}};
        QCOMPARE(calls.gammaValue, opened);
        QVERIFY(t.isChecked(cmd::AdjustGammaValue));

        // On: the same command switches it off without a dialog.
        calls.clear();
        QVERIFY(rig.frame->runCommand(cmd::AdjustGammaValue));
        QCOMPARE(calls.gammaValue, (std::vector<std::pair<float, int>>{{1.0f, 0}}));
        QVERIFY(!t.isChecked(cmd::AdjustGammaValue));

        // Table mode on before: cancelling gives it back.
        QVERIFY(rig.frame->runCommand(cmd::LoadGammaTable));
        calls.clear();
        rig.whileOpen<GammaDialog>(cmd::AdjustGammaValue,
                                   [&](GammaDialog& d) { QTest::keyClick(d.slider(), Qt::Key_Escape); });
        QCOMPARE(calls.gammaTable, std::vector<int>{1});
        QCOMPARE(s.gammaTableOn, 1);
        QCOMPARE(s.gammaValueOn, 0);
        QVERIFY(t.isChecked(cmd::LoadGammaTable));
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(SettingsCommandsTest)
#include "settings_commands_test.moc"
