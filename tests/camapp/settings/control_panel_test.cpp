// The control panel against a running camera (the in-process simulator):
// what the sliders write, what reaches the camera, and the rules of the
// linked gains and of the offset ranges.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <optional>

#include "camera/camera_session.h"
#include "camera_model.h"
#include "device/device_link.h"
#include "qn_usb2.h"
#include "settings/control_panel.h"
#include "settings/gain_page.h"
#include "settings/position_page.h"
#include "simulator.h"
#include "support/sim_options.h"

using namespace tarn::app;
using Colour = GainLink::Colour;

namespace {

// A running preview and a panel acting on the session that runs it.
struct Rig {
    // Builds the preview in a fixed order: the simulator with one camera in slot 0, the session
    // pointed at its folder through QN_CAMERA_DIR, allocation, the capture record, and the shown
    // host widget the preview draws into. Only then is the panel built, so its sliders open on the
    // record in force.
    explicit Rig(CapInfo start) : sim(tarn::test::simSlots({{.slot = 0}})) {
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
        QVERIFY(camera.allocate());
        QVERIFY(camera.applyCapture(start, QSize(int(start.Width), int(start.Height))));
        host.resize(320, 240);
        host.show();
        QVERIFY(camera.startPreview(&host));
        // Connected before the panel is built, so any push the panel made while opening would
        // already show in a test's first check of pushes.
        QObject::connect(&camera, &CameraSession::settingsChanged, [this] { ++pushes; });
        // The panel's save callback only counts here; a test sees a save as saves going up by one.
        panel.emplace(camera, [this](QWidget*) { ++saves; });
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(&*panel));
    }
    // Tears down in reverse: the panel goes before the session shuts down, and the variable is
    // cleared last so the next Rig sets its own folder.
    ~Rig() {
        panel.reset();
        camera.shutdown();
        qunsetenv("QN_CAMERA_DIR");
    }
    const CapInfo& cap() const { return camera.capInfo(); }
    GainPage& gain() { return *panel->gainPage(); }
    // Choosing tab 1 is what shows the position page; its sliders read the record on that first
    // showing, as positionPageReadsTheRecordWhenFirstShown checks.
    PositionPage& position() {
        panel->tabs()->setCurrentIndex(1);
        return *panel->positionPage();
    }
    QString label(Colour c) { return gain().gainLabel(c)->text(); }
    int slider(Colour c) { return gain().gainSlider(c)->value(); }
    // What the camera received with its latest frame request.
    std::optional<tarn::device::WireCapInfo> received() {
        // Only the simulator's latest command counts; if it is not a frame request there is
        // nothing to compare, and callers inside QTRY_VERIFY keep polling.
        const auto c = sim.lastCommand(0);
        if (!c || !tarn::sim::CameraModel::isFrameRequest(*c)) return std::nullopt;
        return c->capInfo;
    }
    bool cameraHasGains(int r, int g, int b) {
        const auto ci = received();
        // The camera gets the gains through the link's table.
        auto wire = [](int level) { return tarn::device::DeviceLink::wireGain(uint8_t(level)); };
        return ci && ci->gain[0] == wire(r) && ci->gain[1] == wire(g) && ci->gain[2] == wire(b);
    }

    tarn::sim::Simulator sim;
    CameraSession camera;
    QWidget host;
    std::optional<ControlPanel> panel;
    // The session's change signals since the panel opened.
    int pushes = 0;
    int saves = 0;
};

// Fields in record order: height before width, both offsets 0, exposure 500, then the three gains.
// For example, capture(640, 480, 0, 40, 63) opens the panel with exposure label 500 and blue label
// 63.
CapInfo capture(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    return CapInfo{nullptr, h, w, 0, 0, 500, {r, g, b}, 0, 0, 0};
}

}  // namespace

class ControlPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutHasTheTwoTabsAndTheTwoButtons() {
        Rig rig(capture(640, 480, 0, 40, 63));
        QVERIFY(rig.panel);
        ControlPanel& p = *rig.panel;
        QCOMPARE(p.windowTitle(), QStringLiteral("ControlPanel"));
        QCOMPARE(p.tabs()->count(), 2);
        QCOMPARE(p.tabs()->tabText(0), QStringLiteral("Gain"));
        QCOMPARE(p.tabs()->tabText(1), QStringLiteral("Position"));
        QVERIFY(p.findChildren<QPushButton*>().size() == 2);
        QVERIFY(p.saveParamButton()->x() < p.okButton()->x());
        QCOMPARE(p.saveParamButton()->y(), p.okButton()->y());
        QCOMPARE(p.saveParamButton()->size(), p.okButton()->size());
        QVERIFY(!rig.gain().globalBox()->isChecked());
        // A stored 0 sits at the slider's minimum, and its label says so.
        QCOMPARE(rig.slider(Colour::Red), 1);
        QCOMPARE(rig.label(Colour::Red), QStringLiteral("1"));
        QCOMPARE(rig.label(Colour::Blue), QStringLiteral("63"));
        QCOMPARE(rig.gain().exposureLabel()->text(), QStringLiteral("500"));
        p.saveParamButton()->click();
        QCOMPARE(rig.saves, 1);
        // Saving goes through the callback only and pushes nothing to the session.
        QCOMPARE(rig.pushes, 0);
        p.okButton()->click();
        QVERIFY(!p.isVisible());
    }

    void linkedGainsMoveTogetherAndReachTheCamera() {
        Rig rig(capture(640, 480, 10, 60, 5));
        QVERIFY(rig.panel);
        rig.gain().globalBox()->setFocus();
        // Checking Global by key pushes nothing; only a gain move does.
        QTest::keyClick(rig.gain().globalBox(), Qt::Key_Space);
        QVERIFY(rig.gain().globalBox()->isChecked());
        QCOMPARE(rig.pushes, 0);
        QSlider* red = rig.gain().gainSlider(Colour::Red);
        red->setFocus();
        // Linked, each gain moves by red's step of +10 and stops at 63: green would reach 70 so
        // sits at 63, and blue goes from 5 to 15.
        QTest::keyClick(red, Qt::Key_PageUp);  // 10 -> 20
        QCOMPARE(rig.slider(Colour::Green), 63);
        QCOMPARE(rig.label(Colour::Green), QStringLiteral("63"));
        QCOMPARE(rig.slider(Colour::Blue), 15);
        QCOMPARE(rig.label(Colour::Blue), QStringLiteral("15"));
        QTRY_VERIFY(rig.cameraHasGains(20, 63, 15));
        // The same step back, -10, from where each gain stood: green goes from 63 to 53 rather
        // than back to 60, so what the clamp cut off stays lost, and blue goes from 15 to 5.
        QTest::keyClick(red, Qt::Key_PageDown);  // back to 10
        QCOMPARE(rig.label(Colour::Green), QStringLiteral("53"));
        QCOMPARE(rig.label(Colour::Blue), QStringLiteral("5"));
        QTRY_VERIFY(rig.cameraHasGains(10, 53, 5));
        // Green to its minimum: red and blue go to 0, which their sliders
        // cannot show but their labels do.
        QSlider* green = rig.gain().gainSlider(Colour::Green);
        // Green from 53 to its minimum 1 is a step of -52; red at 10 and blue at 5 would go below
        // 0 and stop at 0.
        QTest::keyClick(green, Qt::Key_Home);
        QCOMPARE(rig.cap().Gain[0], 0);
        QCOMPARE(rig.slider(Colour::Red), 1);
        QCOMPARE(rig.label(Colour::Red), QStringLiteral("0"));
        QCOMPARE(rig.label(Colour::Blue), QStringLiteral("0"));
        QTRY_VERIFY(rig.cameraHasGains(0, 1, 0));
        // One push per key press (PageUp, PageDown, Home); the checkbox made none.
        QCOMPARE(rig.pushes, 3);
    }

    void everyNotificationPushesTheRecord() {
        Rig rig(capture(640, 480, 30, 30, 30));
        QVERIFY(rig.panel);
        QSlider* blue = rig.gain().gainSlider(Colour::Blue);
        // A drag: two steps while the thumb is held, then the release.
        blue->setSliderDown(true);
        blue->setSliderPosition(35);
        // While the thumb is held, each position change already pushes.
        QCOMPARE(rig.pushes, 1);
        QCOMPARE(rig.label(Colour::Blue), QStringLiteral("35"));
        blue->setSliderPosition(41);
        blue->setSliderDown(false);
        // The second step and the release push one each, so a drag of two steps costs three
        // pushes.
        QCOMPARE(rig.pushes, 3);
        QTRY_VERIFY(rig.cameraHasGains(30, 30, 41));
        // Unlinked, the others stay.
        QCOMPARE(rig.label(Colour::Red), QStringLiteral("30"));

        QSlider* exposure = rig.gain().exposureSlider();
        exposure->setFocus();
        QTest::keyClick(exposure, Qt::Key_Right);
        QCOMPARE(rig.gain().exposureLabel()->text(), QStringLiteral("501"));
        QCOMPARE(rig.pushes, 4);
        QTRY_VERIFY(rig.received() && rig.received()->exposure == 501);

        PositionPage& pos = rig.position();
        pos.ySlider()->setFocus();
        // End puts y at its maximum: the sensor height 1536 minus the window's 480 rows, which is
        // 1056.
        QTest::keyClick(pos.ySlider(), Qt::Key_End);
        QCOMPARE(pos.yLabel()->text(), QStringLiteral("1056"));
        QCOMPARE(rig.cap().VerticalOffset, 1056u);
        QCOMPARE(rig.pushes, 5);
        QTRY_VERIFY(rig.received() && rig.received()->verticalOffset == 1056);
        // One step right moves the horizontal offset from 0 to 1, one more push.
        QTest::keyClick(pos.xSlider(), Qt::Key_Right);
        QCOMPARE(rig.cap().HorizontalOffset, 1u);
        QCOMPARE(rig.pushes, 6);
        QTRY_VERIFY(rig.received() && rig.received()->horizontalOffset == 1);
        // The size sliders are for reading only.
        QVERIFY(!pos.widthSlider()->isEnabled());
        QVERIFY(!pos.heightSlider()->isEnabled());
        QVERIFY(!pos.sizeSlider()->isEnabled());
    }

    // The sliders show what the session holds, however it changed.
    void slidersFollowTheSession() {
        Rig rig(capture(640, 480, 30, 30, 30));
        QVERIFY(rig.panel);
        // The packed result carries red in the low byte, green in the next and blue in the third:
        // 16, 32, 48. This call, setExposure and setOffsets each count as one push.
        rig.camera.onWhiteBalanceResult(16u | (32u << 8) | (48u << 16));
        QCOMPARE(rig.slider(Colour::Red), 16);
        QCOMPARE(rig.label(Colour::Blue), QStringLiteral("48"));
        QVERIFY(rig.camera.setExposure(2500));
        QCOMPARE(rig.gain().exposureSlider()->value(), 2500);
        QCOMPARE(rig.gain().exposureLabel()->text(), QStringLiteral("2500"));
        PositionPage& pos = rig.position();
        QVERIFY(rig.camera.setOffsets(64, 32));
        QCOMPARE(pos.xSlider()->value(), 64);
        QCOMPARE(pos.yLabel()->text(), QStringLiteral("32"));
        // Following the session sends nothing back to it.
        QCOMPARE(rig.pushes, 3);
    }

    // Each offset maximum is the sensor size 2048x1536 minus the window: 1600x1200 gives 448 and
    // 336, and the whole sensor gives 0 and 0. A window size missing from the size table puts the
    // size slider at index 0, whose text is 320*240.
    void positionPageReadsTheRecordWhenFirstShown_data() {
        QTest::addColumn<uint>("w");
        QTest::addColumn<uint>("h");
        QTest::addColumn<int>("xMax");
        QTest::addColumn<int>("yMax");
        QTest::addColumn<int>("sizeIndex");
        QTest::addColumn<QString>("sizeText");
        QTest::newRow("whole sensor") << 2048u << 1536u << 0 << 0 << 0 << "320*240";
        QTest::newRow("1024x768") << 1024u << 768u << 1024 << 768 << 3 << "1024*768";
        QTest::newRow("not in the table") << 1600u << 1200u << 448 << 336 << 0 << "320*240";
    }
    void positionPageReadsTheRecordWhenFirstShown() {
        QFETCH(uint, w);
        QFETCH(uint, h);
        Rig rig(capture(640, 480, 30, 30, 30));
        QVERIFY(rig.panel);
        // The page has not read the record yet; it does so only when its tab is first chosen.
        QVERIFY(!rig.panel->positionPage()->initialised());
        // Changed after the panel opened, before the tab is chosen.
        QVERIFY(rig.camera.setWindow(w, h, 400, 0, QSize(int(w), int(h))));
        const int pushes = rig.pushes;
        PositionPage& pos = rig.position();
        QTEST(pos.xSlider()->maximum(), "xMax");
        QTEST(pos.ySlider()->maximum(), "yMax");
        QTEST(pos.sizeSlider()->value(), "sizeIndex");
        QTEST(pos.sizeLabel()->text(), "sizeText");
        QVERIFY(pos.sizeLabel()->isHidden());
        // The label shows where the slider put a stored offset.
        QCOMPARE(pos.xLabel()->text(), QString::number(pos.xSlider()->value()));
        // The slider clamps the stored 400 to its maximum and the label follows the slider, so the
        // whole-sensor row shows 0, yet no push is made.
        QCOMPARE(pos.xSlider()->value(), std::min(400, pos.xSlider()->maximum()));
        QCOMPARE(rig.pushes, pushes);
    }
};

QTEST_MAIN(ControlPanelTest)
#include "control_panel_test.moc"
