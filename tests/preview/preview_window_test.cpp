// The window on its own (no session): frames handed to drawFrame from a
// thread of the test, mouse and menu driven through Qt events.
#include "preview/preview_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

#include "engine/camera_engine.h"
#include "engine/marks.h"
#include "test_frames.h"

namespace tarn::preview {
namespace {

using engine::RegionController;
using test::decode;
using test::indexFrame;
using test::PictureIndex;

// Sets only the size, exposure and gains; the size is the picture the window maps its coordinates
// to.
CapInfo capInfo(uint32_t w, uint32_t h) {
    CapInfo c{};
    c.Width = w;
    c.Height = h;
    c.Exposure = 10;
    c.Gain[0] = c.Gain[1] = c.Gain[2] = 16;
    return c;
}

// Each test gets an engine with a 640 x 480 capture and a shown 320 x 240 window, so window
// coordinates double into picture coordinates.
struct WindowFixture : ::testing::Test {
    engine::CameraEngine engine;
    std::unique_ptr<PreviewWindow> window;

    void SetUp() override {
        engine.capture().apply(capInfo(640, 480));
        window = std::make_unique<PreviewWindow>(engine, nullptr);
        window->resize(320, 240);
        window->show();
        // Lets the show and resize take effect before a test reads sizes or grabs the window.
        QApplication::processEvents();
    }

    // drawFrame belongs to the display thread; the repaint it asks for is
    // queued to this one.
    void drawFromThread(const std::vector<uint8_t>& frame, int w, int h) {
        // The thread is joined before returning, so its by-reference captures of frame and window
        // stay valid.
        std::thread([&] {
            window->drawFrame(frame.data(), imaging::BitmapInfoHeader::rgb24(uint32_t(w), uint32_t(h)));
        }).join();
        // Delivers the repaint that the drawing thread queued; without it, grab would show the
        // previous frame.
        QApplication::processEvents();
    }
    void click(QPoint p) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, p); }
};

TEST_F(WindowFixture, DrawnFrameIsPaintedScaledAndUpright) {
    const std::vector<uint8_t> frame = indexFrame(640, 480);
    drawFromThread(frame, 640, 480);
    QImage shown = window->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(320, 240));
    // Every sample decodes to twice its window coordinate, which proves the frame was halved and
    // shown upright: source row 0, stored last in the bottom-up frame, lands at the top.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 5) ASSERT_EQ(decode(shown.pixel(x, y)), (PictureIndex{2 * x, 2 * y}));

    // The client size follows the window; the next frame comes at the new size.
    window->resize(401, 300);
    QApplication::processEvents();
    // The client size follows the resize before any new frame arrives.
    EXPECT_EQ(window->clientSize().width, 401);
    EXPECT_EQ(window->clientSize().height, 300);
    drawFromThread(frame, 640, 480);
    shown = window->grab().toImage();
    // At 401 x 300 the corner maps by truncation: 640·400/401 ≈ 638.4 gives 638, and 480·299/300 ≈
    // 478.4 gives 478.
    EXPECT_EQ(decode(shown.pixel(400, 299)), (PictureIndex{638, 478}));
    EXPECT_EQ(decode(shown.pixel(0, 0)), (PictureIndex{0, 0}));
}

TEST_F(WindowFixture, PreviewCopyIsThePaintedFrameInPackedBottomUpRows) {
    window->resize(401, 300);
    QApplication::processEvents();
    const std::vector<uint8_t> frame = indexFrame(640, 480);
    drawFromThread(frame, 640, 480);
    const QImage shown = window->grab().toImage();
    // A 401-pixel row is 1203 bytes, not a multiple of four, so any row padding would run past
    // this vector.
    std::vector<uint8_t> copy(401u * 300u * 3u);  // exactly the body: overruns show under ASan
    window->previewCopy(copy.data());
    for (int row = 0; row < 300; ++row)
        for (int x = 0; x < 401; x += 50) {
            const uint8_t* p = &copy[(std::size_t(row) * 401 + std::size_t(x)) * 3];
            ASSERT_EQ(decode(p[0], p[1], p[2]), decode(shown.pixel(x, 299 - row))) << "row " << row << " x " << x;
        }
}

TEST_F(WindowFixture, ClicksMapToPictureCoordinates) {
    // At 320 x 240 over a 640 x 480 picture, each coordinate doubles.
    EXPECT_EQ(window->pictureCoordinates({100, 50}), QPoint(200, 100));
    EXPECT_EQ(window->pictureCoordinates({319, 239}), QPoint(638, 478));
    EXPECT_EQ(window->pictureCoordinates({1, 1}), QPoint(2, 2));
    window->resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(window->pictureCoordinates({299, 199}), QPoint(637, 477)) << "truncated: 640*299/300, 480*199/200";

    window->resize(320, 240);
    QApplication::processEvents();
    engine::Marks& marks = engine.marks();
    // In cursor mode a click places the cursor at its picture point and raises the flag.
    marks.setCursorMode(true);
    click({100, 50});
    EXPECT_EQ(marks.cursor().x, 200);
    EXPECT_EQ(marks.cursor().y, 100);
    EXPECT_TRUE(marks.flag());

    marks.setCursorMode(false);
    marks.setCrossMode(true);
    // Three clicks beyond the limit, each at a new point.
    for (int i = 0; i < engine::Marks::kMaxCrossPoints + 3; ++i) click({100 + i, 50});
    EXPECT_EQ(marks.crossPointCount(), engine::Marks::kMaxCrossPoints) << "points past the last are ignored";
    EXPECT_EQ(marks.cursor().x, 200) << "the cursor stays while its mode is off";
}

TEST_F(WindowFixture, RegionSelectionStartsTheControllerAndBlocksPressesWhileItWorks) {
    auto& awb = engine.regionWhiteBalance();
    auto& ae = engine.regionExposure();
    const std::vector<uint8_t> frame = indexFrame(640, 480);
    drawFromThread(frame, 640, 480);

    // No region mode is armed, so this click reaches only the marks, and none of their modes is
    // on.
    click({10, 10});
    EXPECT_FALSE(awb.running()) << "no mode: a click selects nothing";

    window->runCommand(PreviewWindow::kAwb);
    ASSERT_TRUE(window->regionMode(RegionController::WhiteBalance));
    QTest::mousePress(window.get(), Qt::LeftButton, {}, {100, 50});
    // Moving with the button held draws a rubber band in window coordinates, but nothing starts
    // until the release.
    QTest::mouseMove(window.get(), {150, 120});
    EXPECT_FALSE(awb.running()) << "dragging";
    const QImage band = window->grab().toImage();
    // The band is black: (125, 50) lies on the top edge at y 50, and (150, 90) lies on the right
    // edge at x 150.
    EXPECT_EQ(band.pixel(125, 50), qRgb(0, 0, 0)) << "rubber band top edge";
    EXPECT_EQ(band.pixel(150, 90), qRgb(0, 0, 0)) << "rubber band right edge";
    EXPECT_NE(band.pixel(125, 90), qRgb(0, 0, 0)) << "inside shows the frame";
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {150, 120});
    ASSERT_TRUE(awb.running());
    const imaging::PictureRegion r = awb.region();
    // The window rectangle (100, 50) to (150, 120) doubles into these picture coordinates.
    EXPECT_EQ((std::array{r.x1, r.y1, r.x2, r.y2}), (std::array{200, 100, 300, 240}));
    EXPECT_NE(window->grab().toImage().pixel(125, 50), qRgb(0, 0, 0)) << "band gone after release";

    // While it works, a press changes nothing, not even the marks.
    engine.marks().setCursorMode(true);
    window->runCommand(PreviewWindow::kAe);
    // While white balance runs the press goes nowhere, even though exposure is armed and cursor
    // mode is on.
    click({20, 30});
    EXPECT_FALSE(ae.running()) << "exposure was armed but the press was swallowed";
    EXPECT_EQ(awb.region().x1, 200);
    // The cursor was never set, so it still reads 0.
    EXPECT_EQ(engine.marks().cursor().x, 0);

    // The controller ends on the capture thread; the mode ends on this one.
    awb.stop();
    // Called from another thread, the finish reaches the window through its event queue, so the
    // mode holds until events are processed.
    std::thread([&] { window->regionControllerFinished(RegionController::WhiteBalance); }).join();
    EXPECT_TRUE(window->regionMode(RegionController::WhiteBalance)) << "queued, not yet";
    QApplication::processEvents();
    EXPECT_FALSE(window->regionMode(RegionController::WhiteBalance));

    // Now the armed exposure selection takes the press; the cursor too.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, {20, 30});
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {40, 60});
    EXPECT_TRUE(ae.running());
    // The release x of 40 doubles to 80, and the cursor takes the press x of 20 doubled to 40.
    EXPECT_EQ(ae.region().x2, 80);
    EXPECT_EQ(engine.marks().cursor().x, 40);

    window->runCommand(PreviewWindow::kAwb);
    awb.start();
    // Clears both armed modes and stops both controllers, including the one started by hand.
    window->cancelSelections();
    EXPECT_FALSE(window->regionMode(RegionController::WhiteBalance));
    EXPECT_FALSE(window->regionMode(RegionController::Exposure));
    EXPECT_FALSE(awb.running());
    EXPECT_FALSE(ae.running());
}

TEST_F(WindowFixture, MenuTogglingOffStopsTheWorkingController) {
    auto& ae = engine.regionExposure();
    window->runCommand(PreviewWindow::kAe);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, {10, 10});
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {30, 30});
    ASSERT_TRUE(ae.running());
    // The second kAe toggles the mode off and stops the running controller with it.
    window->runCommand(PreviewWindow::kAe);
    EXPECT_FALSE(window->regionMode(RegionController::Exposure));
    EXPECT_FALSE(ae.running());
    // A finish reported for a controller started again keeps the new mode.
    window->runCommand(PreviewWindow::kAe);
    ae.start();
    // The finish is reported on this thread and events are then processed; the mode survives
    // because exposure reports running again.
    window->regionControllerFinished(RegionController::Exposure);
    QApplication::processEvents();
    EXPECT_TRUE(window->regionMode(RegionController::Exposure));
}

// QMenu::exec runs its own event loop, so the open menu is looked up among the top-level widgets
// from a timer that fires inside that loop.
QMenu* openMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
    return nullptr;
}

TEST_F(WindowFixture, ContextMenuOnlyWithTheRegionCallback) {
    // Both sends use this one event; its global position opens the menu at window point (10, 10).
    QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10}, window->mapToGlobal(QPoint(10, 10)));
    bool menuSeen = false;
    QTimer watcher;
    // Fires on each event-loop pass and closes any visible menu, so a menu that does open cannot
    // block the test.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QMenu* m = openMenu()) {
            menuSeen = true;
            m->close();
        }
    });
    watcher.start(0);
    // With the region menu disabled, the context menu event must open nothing.
    engine.setRegionMenuEnabled(false);
    QApplication::sendEvent(window.get(), &event);
    QApplication::processEvents();
    watcher.stop();
    EXPECT_FALSE(menuSeen);

    engine.setRegionMenuEnabled(true);
    window->runCommand(PreviewWindow::kAe);
    engine.marks().setCrossMode(true);
    QStringList texts;
    std::vector<bool> checks;
    QString title;
    // Runs inside the menu's loop: it records the title, the texts and the check states of
    // non-separators, then triggers CURSOR and closes the menu, which lets the sendEvent below
    // return.
    QTimer::singleShot(0, [&] {
        QMenu* m = openMenu();
        if (!m) return;
        title = m->title();
        for (QAction* a : m->actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!a->isSeparator()) checks.push_back(a->isChecked());
        }
        // Separators count in actions(), so index 4 is CURSOR: AWB is 0, a separator 1, AE 2 and a
        // separator 3.
        m->actions().at(4)->trigger();  // CURSOR
        m->close();
    });
    QApplication::sendEvent(window.get(), &event);
    EXPECT_EQ(title, "Operation");
    EXPECT_EQ(texts, (QStringList{"AWB", "-", "AE", "-", "CURSOR", "-", "CROSS LINE"}));
    // The checks follow the state set above: AE armed and cross mode on, AWB and cursor off.
    EXPECT_EQ(checks, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(engine.marks().cursorMode()) << "the chosen command ran";
    EXPECT_TRUE(window->regionMode(RegionController::Exposure));
}

TEST_F(WindowFixture, OverlayIsDrawnOverTheFrameAndFollowsTheSettings) {
    QTemporaryDir dir;
    // A 4 x 3 picture, all one red except pixel (1, 1); placed at (10, 20), it covers window
    // columns 10 to 13 and rows 20 to 22.
    QImage pic(4, 3, QImage::Format_RGB32);
    pic.fill(qRgb(250, 10, 10));
    pic.setPixel(1, 1, qRgb(0, 0, 255));  // the key colour 0x00FF0000
    const QString path = dir.filePath("overlay.bmp");
    ASSERT_TRUE(pic.save(path, "BMP"));
    const std::vector<uint8_t> frame = indexFrame(640, 480);
    drawFromThread(frame, 640, 480);

    engine.setOverlay({.on = true, .x = 10, .y = 20, .file = path.toStdString(), .colourKey = 0x00ff0000});
    // Brings the window in line with the overlay settings just stored in the engine.
    window->showOverlay();
    QImage shown = window->grab().toImage();
    EXPECT_EQ(shown.pixel(10, 20), qRgb(250, 10, 10));
    EXPECT_EQ(shown.pixel(13, 22), qRgb(250, 10, 10));
    // Window (11, 21) is picture (1, 1), the key colour, so the frame shows through; doubled, that
    // is frame pixel (22, 42).
    EXPECT_EQ(decode(shown.pixel(11, 21)), (PictureIndex{22, 42})) << "key colour shows the frame";
    // Column 14 lies just past the picture's width, so the frame shows there.
    EXPECT_EQ(decode(shown.pixel(14, 20)), (PictureIndex{28, 40}));

    // Position updates come after fetched frames (capture thread).
    engine.setOverlay({.on = true, .x = 100, .y = 50, .file = path.toStdString(), .colourKey = 0x00ff0000});
    // Called from another thread, as the capture thread would call it; the move arrives through
    // the event queue, hence the processEvents.
    std::thread([&] { window->frameFetched(); }).join();
    QApplication::processEvents();
    shown = window->grab().toImage();
    EXPECT_EQ(shown.pixel(100, 50), qRgb(250, 10, 10));
    // The old spot shows the frame again.
    EXPECT_EQ(decode(shown.pixel(10, 20)), (PictureIndex{20, 40}));

    std::vector<uint8_t> copy(320u * 240u * 3u);
    window->previewCopy(copy.data());
    // Window point (100, 50) is bottom-up row 239 − 50 = 189 of the copy.
    const uint8_t* p = &copy[((239u - 50u) * 320u + 100u) * 3u];
    EXPECT_EQ(decode(p[0], p[1], p[2]), (PictureIndex{200, 100})) << "the preview copy is the frame alone";

    // A default Overlay is switched off, which unloads the picture.
    engine.setOverlay(engine::CameraEngine::Overlay{});
    window->showOverlay();
    EXPECT_FALSE(window->overlay().loaded());
    EXPECT_EQ(decode(window->grab().toImage().pixel(100, 50)), (PictureIndex{200, 100}));
}

}  // namespace
}  // namespace tarn::preview
