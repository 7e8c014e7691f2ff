// The windowed preview with its session against the in-process simulator.
#include "preview/window_preview_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <stdlib.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "device/transport.h"
#include "engine/camera_engine.h"
#include "engine/preview_session.h"
#include "preview/preview_factory.h"
#include "simulator.h"
#include "support/sim_options.h"

namespace tarn::preview {
namespace {

namespace test = tarn::test;

// Nonzero offsets alongside the size, exposure and gains.
CapInfo capInfo(uint32_t w, uint32_t h) {
    CapInfo c{};
    c.Width = w;
    c.Height = h;
    c.HorizontalOffset = 28;
    c.VerticalOffset = 16;
    c.Exposure = 10;
    c.Gain[0] = c.Gain[1] = c.Gain[2] = 16;
    return c;
}

// Polls done and processes events for up to 10 ms between checks, so queued window work keeps
// running; returns false once more than ms milliseconds have passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct HostFixture : ::testing::Test {
    sim::Simulator sim{test::simSlots({{.slot = 0, .serial = "QN2-0007"}})};
    engine::CameraEngine engine;
    std::unique_ptr<engine::PreviewHost> host;

    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        uint32_t ordinal = 0;
        ASSERT_EQ(engine.initialise(capInfo(640, 480), ordinal, device::makeDefaultTransport()), QN_STATUS_OK);
    }
    void TearDown() override {
        // The host is destroyed first, before the variable is removed and before the engine and
        // simulator members go.
        host.reset();
        ::unsetenv("QN_CAMERA_DIR");
    }
    // Assumes that createWindowPreview returns a WindowPreviewHost.
    PreviewWindow* window() const { return static_cast<WindowPreviewHost*>(host.get())->window(); }
    void open(QWidget* parent = nullptr, int x = 40, int y = 30, int w = 320, int h = 240) {
        host = createWindowPreview(engine, parent, QStringLiteral("Preview"), x, y, w, h);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(window(), nullptr);
        const uint64_t start = host->session().framesFetched();
        // Waits for three more fetched frames, so the preview is running before the test begins.
        ASSERT_TRUE(waitUntil([&] { return host->session().framesFetched() > start + 2; }));
    }
    // The frozen frame as the paint shows it at (x, y) of a w x h client.
    QRgb frozenAt(int x, int y, int w, int h) {
        const imaging::BitmapInfoHeader fh = host->session().frozenHeader();
        // Picks the nearest pixel by truncation: on 320 x 240 over 640 x 480, x 11 gives column 22
        // and y 13 gives 26 from the top, which is row 480 − 1 − 26 = 453 of the bottom-up buffer.
        const int col = x * fh.width / w;
        const int row = fh.height - 1 - y * fh.height / h;
        const uint8_t* p =
            host->session().frozenRgb() + (std::size_t(row) * std::size_t(fh.width) + std::size_t(col)) * 3;
        // The buffer holds bytes in B, G, R order.
        return qRgb(p[2], p[1], p[0]);
    }
};

TEST_F(HostFixture, PauseKeepsAndPaintsTheFrameAndResumeRunsOn) {
    open();
    ASSERT_EQ(window()->size(), QSize(320, 240));
    ASSERT_EQ(host->pause(true), QN_STATUS_OK);
    ASSERT_TRUE(host->session().paused());
    const uint64_t frozenAtCount = host->session().framesFetched();
    // Kept so a second pause can be shown to leave the frozen frame unchanged.
    const std::vector<uint8_t> kept(host->session().frozenRgb(), host->session().frozenRgb() + 640 * 480 * 3);
    // Threads are stopped: the live buffer may change without being shown.
    std::memset(host->session().liveRgb(), 0, 640 * 480 * 3);

    EXPECT_EQ(host->pause(true), QN_STATUS_OK) << "pausing twice";
    EXPECT_EQ(0, std::memcmp(kept.data(), host->session().frozenRgb(), kept.size())) << "the first frame stays";

    // Both the grab and previewData must match the frozen frame, not the zeroed live buffer.
    const QImage shown = window()->grab().toImage();
    std::vector<uint8_t> copy(320u * 240u * 3u);
    ASSERT_EQ(host->previewData(copy.data()), QN_STATUS_OK);
    int distinct = 0;
    for (int y = 0; y < 240; y += 13)
        for (int x = 0; x < 320; x += 11) {
            const QRgb want = frozenAt(x, y, 320, 240);
            ASSERT_EQ(shown.pixel(x, y), want) << x << "," << y;
            const uint8_t* p = &copy[((239u - unsigned(y)) * 320u + unsigned(x)) * 3u];
            ASSERT_EQ(qRgb(p[2], p[1], p[0]), want) << x << "," << y;
            // Counts samples that differ from the corner, so a flat picture cannot make the
            // comparison pass by chance.
            distinct += want != frozenAt(0, 0, 320, 240);
        }
    EXPECT_GT(distinct, 0) << "the simulator's picture is not flat";
    // No frames are fetched while the preview is paused.
    EXPECT_EQ(host->session().framesFetched(), frozenAtCount);

    EXPECT_EQ(host->pause(false), QN_STATUS_OK);
    EXPECT_FALSE(host->session().paused());
    EXPECT_EQ(host->pause(false), QN_STATUS_OK) << "resuming a running preview";
    EXPECT_TRUE(waitUntil([&] { return host->session().framesFetched() > frozenAtCount + 2; }));
}

TEST_F(HostFixture, PauseFromAnotherThreadRunsOnTheWindowThread) {
    open();
    int32_t paused = -1, resumed = -1;
    std::atomic<bool> done{false};
    // pause runs on the window thread, so this thread keeps processing events until the caller is
    // done; joining first could wait forever.
    std::thread caller([&] {
        paused = host->pause(true);
        resumed = host->pause(false);
        done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); });
    caller.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(paused, QN_STATUS_OK);
    EXPECT_EQ(resumed, QN_STATUS_OK);
    EXPECT_FALSE(host->session().paused());
}

TEST_F(HostFixture, GeometryOfTopLevelAndChildWindows) {
    open(nullptr, 100, 120, 320, 240);
    ViewWin v{};
    ASSERT_EQ(host->getViewWin(v), QN_STATUS_OK);
    // The position and size given to open come back unchanged.
    EXPECT_EQ((std::array{v.X, v.Y, v.Width, v.Height}), (std::array{100, 120, 320, 240}));
    EXPECT_EQ(window()->windowTitle(), "Preview");
    EXPECT_FALSE(window()->windowIcon().isNull());

    ASSERT_EQ(host->setViewWin({60, 70, 401, 300}), QN_STATUS_OK);
    ASSERT_EQ(host->getViewWin(v), QN_STATUS_OK);
    EXPECT_EQ((std::array{v.X, v.Y, v.Width, v.Height}), (std::array{60, 70, 401, 300}));
    EXPECT_EQ(window()->clientSize().width, 401);
    std::vector<uint8_t> copy(401u * 300u * 3u);
    // The copy buffer is sized for the new 401 x 300 client.
    EXPECT_EQ(host->previewData(copy.data()), QN_STATUS_OK);

    window()->showMaximized();
    QApplication::processEvents();
    // Reset takes the window out of the maximized state and returns its size to the 640 x 480
    // capture, keeping the position set last.
    ASSERT_EQ(host->resetViewWin(), QN_STATUS_OK);
    QApplication::processEvents();
    EXPECT_FALSE(window()->isMaximized());
    ASSERT_EQ(host->getViewWin(v), QN_STATUS_OK);
    EXPECT_EQ((std::array{v.X, v.Y, v.Width, v.Height}), (std::array{60, 70, 640, 480}));
    // Destroys this host before a second one is opened on a parent.
    host.reset();

    QWidget parent;
    parent.resize(900, 700);
    parent.show();
    open(&parent, 15, 25, 200, 150);
    EXPECT_EQ(window()->parentWidget(), &parent);
    // A child's geometry is relative to its parent and is exactly what was given to open.
    EXPECT_EQ(window()->geometry(), QRect(15, 25, 200, 150));
    ASSERT_EQ(host->resetViewWin(), QN_STATUS_OK);
    EXPECT_EQ(window()->geometry(), QRect(15, 25, 640, 480));
}

TEST_F(HostFixture, WindowDeletedByItsParentFirst) {
    auto parent = std::make_unique<QWidget>();
    parent->show();
    open(parent.get());
    // Destroying the parent deletes the window while the host still exists.
    parent.reset();
    EXPECT_EQ(window(), nullptr);
    const uint64_t after = host->session().framesFetched();
    ViewWin v{};
    std::vector<uint8_t> copy(320u * 240u * 3u);
    EXPECT_EQ(host->pause(true), QN_STATUS_REFUSED);
    EXPECT_FALSE(host->session().paused());
    EXPECT_EQ(host->getViewWin(v), QN_STATUS_REFUSED);
    EXPECT_EQ(host->setViewWin({0, 0, 10, 10}), QN_STATUS_REFUSED);
    EXPECT_EQ(host->resetViewWin(), QN_STATUS_REFUSED);
    // previewData reports a null handle here, not a refusal.
    EXPECT_EQ(host->previewData(copy.data()), QN_STATUS_NULL_HANDLE);
    host->updateOverlay();
    // Gives any thread still running time to fetch before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(host->session().framesFetched(), after) << "the threads ended with the window";
}

// Mouse selection to the controller on the capture thread and back: the
// mode ends when the region white balance is done. A small frame: the
// balance takes a few hundred frames, too many at 640 x 480 under sanitizers.
TEST_F(HostFixture, RegionWhiteBalanceEndsItsMode) {
    // Applied before open, so the preview starts at 160 x 120.
    engine.capture().apply(capInfo(160, 120));
    open();
    PreviewWindow* w = window();
    w->runCommand(PreviewWindow::kAwb);
    // On the 320 x 240 window over 160 x 120 each coordinate halves, so (100, 80) to (200, 160) is
    // picture (50, 40) to (100, 80).
    QTest::mousePress(w, Qt::LeftButton, {}, {100, 80});
    QTest::mouseRelease(w, Qt::LeftButton, {}, {200, 160});
    EXPECT_TRUE(engine.regionWhiteBalance().running());
    // The mode ends only after the controller finishes on the capture thread and the window
    // receives the finish.
    EXPECT_TRUE(waitUntil([&] { return !w->regionMode(engine::RegionController::WhiteBalance); }, 20000));
    EXPECT_FALSE(engine.regionWhiteBalance().running());
}

}  // namespace
}  // namespace tarn::preview
