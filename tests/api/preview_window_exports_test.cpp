// The preview window as a Qt program meets it through the C interface: the
// context menu follows the region white balance's callback, and callbacks
// that ask for the window's data do not hold up a stop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void awbResult(uint32_t*) {}

struct PreviewWindowExports : ::testing::Test {
    tarn::sim::Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    CameraHandle h = nullptr;
    std::vector<unsigned char> raw = std::vector<unsigned char>(QN_MAX_RAW_BYTES);

    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        CapInfo c{};
        c.Buffer = raw.data();
        c.Width = 64;
        c.Height = 48;
        c.Exposure = 100;
        c.Gain[0] = c.Gain[1] = c.Gain[2] = 16;
        uint32_t ordinal = 0;
        ASSERT_EQ(QN_Usb2Init("window", &ordinal, &c, &h), QN_STATUS_OK);
        ASSERT_EQ(QN_Usb2Start(h, "live", 0, 0, 0, 160, 120, nullptr, 0, 0, 0), QN_STATUS_OK);
    }
    void TearDown() override {
        QN_Usb2Stop(h);
        EXPECT_EQ(QN_Usb2Uninit(&h), QN_STATUS_OK);
        ::unsetenv("QN_CAMERA_DIR");
    }

    static QWidget* previewWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == "live" && w->isVisible()) return w;
        return nullptr;
    }

    // Right-clicks the picture; the texts of the menu that opened, if any.
    static QStringList rightClick() {
        QWidget* window = previewWindow();
        if (!window) return {"no window"};
        QStringList texts;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                    for (QAction* a : m->actions())
                        if (!a->isSeparator()) texts << a->text();
                    m->close();
                }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10}, window->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(window, &event);
        QApplication::processEvents();
        return texts;
    }
};

TEST_F(PreviewWindowExports, TheRegionWhiteBalanceCallbackBringsTheContextMenu) {
    uint32_t result = 0;
    EXPECT_EQ(rightClick(), QStringList{}) << "no callback, no menu";
    ASSERT_EQ(QN_Usb2SetAwbCallBackFunction(h, 128, 128, 128, &awbResult, &result), QN_STATUS_OK);
    EXPECT_EQ(rightClick(), (QStringList{"AWB", "AE", "CURSOR", "CROSS LINE"}));
    ASSERT_EQ(QN_Usb2SetAwbCallBackFunction(h, 128, 128, 128, nullptr, &result), QN_STATUS_OK);
    EXPECT_EQ(rightClick(), QStringList{}) << "a null callback takes the menu away";
}

std::atomic<int> gArrivals{0};
CameraHandle gHandle = nullptr;

void askForTheWindow(void*) {
    // Both need the window's thread, which may be busy stopping this one.
    std::vector<unsigned char> copy(160 * 120 * 3);
    ViewWin view{};
    QN_Usb2GetPreviewData(gHandle, copy.data());
    QN_Usb2GetViewWin(gHandle, &view);
    ++gArrivals;
}

TEST_F(PreviewWindowExports, AStopIsNotHeldUpByACallbackWaitingForTheWindow) {
    gHandle = h;
    gArrivals = 0;
    ASSERT_EQ(QN_Usb2SetFrameArriveCallBack(h, &askForTheWindow, nullptr), QN_STATUS_OK);
    const auto deadline = Clock::now() + 10s;
    while (gArrivals < 3 && Clock::now() < deadline) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GE(gArrivals.load(), 3);
    // No events processed from here on: a callback now waits in vain.
    const auto t0 = Clock::now();
    EXPECT_EQ(QN_Usb2Stop(h), QN_STATUS_OK);
    EXPECT_LT(Clock::now() - t0, 2000ms + 1000ms);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
