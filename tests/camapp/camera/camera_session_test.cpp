// The camera session against the in-process camera: what each setter sends,
// what a refused change leaves, that views hear of every change once, and
// that still frames leave the settings as they were.
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include "camera/camera_session.h"
#include "device/device_link.h"
#include "simulator.h"
#include "support/sim_options.h"
#include "support/temp_home.h"

using namespace tarn::app;

namespace {

struct Rig {
    Rig() : sim(tarn::test::simSlots({{.slot = 0}})) {
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(sim.dir()));
        QVERIFY(camera.allocate());
        QVERIFY(camera.open("Kestrel"));
    }
    ~Rig() {
        camera.shutdown();
        qunsetenv("QN_CAMERA_DIR");
    }
    // The record the camera receives with a still frame's request.
    std::optional<tarn::device::WireCapInfo> received() {
        camera.grabFrame();
        const auto c = sim.lastCommand(0);
        if (!c) return std::nullopt;
        return c->capInfo;
    }

    TempHome home;
    tarn::sim::Simulator sim;
    CameraSession camera;
};

uint8_t wire(int level) { return tarn::device::DeviceLink::wireGain(uint8_t(level)); }

}  // namespace

class CameraSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each setter changes what it names, reaches the camera and is told once.
    void settersReachTheCameraAndAreToldOnce() {
        Rig rig;
        QSignalSpy changed(&rig.camera, &CameraSession::settingsChanged);
        QVERIFY(rig.camera.setGains(10, 20, 30));
        QVERIFY(rig.camera.setExposure(1234));
        QVERIFY(rig.camera.setOffsets(64, 32));
        QCOMPARE(changed.count(), 3);
        const CapInfo& cap = rig.camera.capInfo();
        QCOMPARE((std::array<int, 3>{cap.Gain[0], cap.Gain[1], cap.Gain[2]}), (std::array<int, 3>{10, 20, 30}));
        QCOMPARE(cap.Exposure, 1234u);
        const auto got = rig.received();
        QVERIFY(got);
        QCOMPARE(got->gain[0], wire(10));
        QCOMPARE(got->gain[2], wire(30));
        QCOMPARE(got->exposure, 1234u);
        QCOMPARE(got->horizontalOffset, 64u);
        QCOMPARE(got->verticalOffset, 32u);

        QSignalSpy preview(&rig.camera, &CameraSession::previewSizeChanged);
        QVERIFY(rig.camera.setWindow(1024, 768, 0, 0, QSize(512, 384)));
        QVERIFY(rig.camera.setSubSampling(0x18, QSize(512, 384)));
        QCOMPARE(changed.count(), 5);
        QCOMPARE(preview.count(), 1);
        QCOMPARE(rig.camera.capInfo().Width, 1024u);
        QCOMPARE(QN_DecimationFactor(rig.camera.capInfo().Control), 2u);
    }

    // A window the library refuses leaves the one in force, preview size too.
    void aRefusedWindowIsTakenBack() {
        Rig rig;
        QVERIFY(rig.camera.setWindow(640, 480, 0, 0, QSize(640, 480)));
        QSignalSpy changed(&rig.camera, &CameraSession::settingsChanged);
        QSignalSpy preview(&rig.camera, &CameraSession::previewSizeChanged);
        QVERIFY(!rig.camera.setWindow(0, 480, 0, 0, QSize(0, 480)));
        QCOMPARE(rig.camera.capInfo().Width, 640u);
        QCOMPARE(rig.camera.previewSize(), QSize(640, 480));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(preview.count(), 0);
    }

    // Still frames are taken at the full window without touching the settings.
    void stillFramesLeaveTheSettings() {
        Rig rig;
        QVERIFY(rig.camera.setWindow(640, 480, 0, 0, QSize(160, 120)));
        QVERIFY(rig.camera.setSubSampling(0x08, QSize(160, 120)));
        QSignalSpy changed(&rig.camera, &CameraSession::settingsChanged);
        const uint8_t control = rig.camera.capInfo().Control;
        rig.camera.grabFrame();
        QCOMPARE(rig.camera.grabWidth(), 640u);
        QVERIFY(rig.camera.saveFrameAsBmp(rig.home.path() + QStringLiteral("/one.bmp")));
        QCOMPARE(rig.camera.capInfo().Control, control);
        QCOMPARE(changed.count(), 0);
    }

    // The gamma dialog's steps: shown with table mode off, then the modes
    // from before when cancelled.
    void gammaPreviewAndRestore() {
        Rig rig;
        rig.camera.toggleGammaTable();
        QSignalSpy changed(&rig.camera, &CameraSession::settingsChanged);
        rig.camera.previewGamma(0.5f);
        QCOMPARE(rig.camera.settings().gammaTableOn, 0);
        QCOMPARE(rig.camera.settings().gammaValue, 0.5f);
        rig.camera.restoreGamma(1.0f, false, true);
        QCOMPARE(rig.camera.settings().gammaTableOn, 1);
        QCOMPARE(rig.camera.settings().gammaValueOn, 0);
        QCOMPARE(rig.camera.settings().gammaValue, 1.0f);
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_MAIN(CameraSessionTest)
#include "camera_session_test.moc"
