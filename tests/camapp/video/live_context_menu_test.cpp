// The live picture's context menu in the application, driven with mouse
// events as the window system delivers them: a right click opens the menu,
// "AWB" arms the region white balance, a dragged region starts it, and its
// result reaches the live-video window's status bar.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <array>
#include <memory>
#include <vector>

#include "camera/camera_session.h"
#include "image/image_command_ids.h"
#include "image/image_frame.h"
#include "recording_sink.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "support/live_window_rig.h"
#include "support/temp_home.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"
#include "video/video_view.h"

using namespace tarn::app;

namespace {

// The live window, and the image window kind to open it from.
struct Rig : tarn::test::LiveWindowRig {
    Rig() {
        image.setFactory([](MainFrame& f, const QString& path) -> QWidget* { return ImageFrame::open(f, path); });
        frame->setTemplates({&video, &image});
    }
    DocumentTemplate image{cmd::ImageTemplate, "\nPicture\nPicture"};
};

QWidget* livePicture(VideoFrame* w) {
    const auto children = w->view().previewParent()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.size() == 1 ? children.first() : nullptr;
}

QMenu* openMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
    return nullptr;
}

QStringList itemTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

// A mouse event at a point of the live picture, sent to its top-level
// window as the window system would.
struct Mouse {
    QWidget* picture;
    QWindow* window() const { return picture->window()->windowHandle(); }
    QPoint at(QPoint p) const { return picture->mapTo(picture->window(), p); }
    void rightClick(QPoint p) const { QTest::mouseClick(window(), Qt::RightButton, {}, at(p)); }
    void drag(QPoint from, QPoint to) const {
        QTest::mousePress(window(), Qt::LeftButton, {}, at(from));
        QTest::mouseMove(window(), at((from + to) / 2));
        QTest::mouseMove(window(), at(to));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at(to));
    }
};

}  // namespace

class LiveContextMenuTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<TempHome>(); }
    void cleanup() {
        qunsetenv("QN_CAMERA_DIR");
        home_.reset();
    }

    // However the live window was opened, it offers the same menu and readout.
    void rightClickOpensTheMenuAndAnAwbRegionReportsToTheStatusBar_data() {
        QTest::addColumn<bool>("fromImageWindow");
        QTest::newRow("Connect") << false;
        QTest::newRow("Show Vedio Window, then Start") << true;
    }
    void rightClickOpensTheMenuAndAnAwbRegionReportsToTheStatusBar() {
        QFETCH(bool, fromImageWindow);
        RecordingSink sink;
        Rig rig;
        if (fromImageWindow) {
            const std::vector<unsigned char> rgb(64 * 48 * 3, 128);
            ImageFrame* picture = ImageFrame::openFromRgbBuffer(*rig.frame, rgb.data(), 64, 48, 64 * 3, "Capture", 0);
            QVERIFY(picture);
            QVERIFY(picture->commands()->run(imgcmd::ShowVideoWindow));
            QVERIFY(dynamic_cast<VideoFrame*>(rig.frame->activeChildWidget()));
            QVERIFY(rig.frame->runCommand(cmd::StartVideo));
        } else {
            rig.frame->commands().run(cmd::Connect);
        }
        auto* w = dynamic_cast<VideoFrame*>(rig.frame->activeChildWidget());
        QVERIFY(w);
        QVERIFY(rig.frame->camera().started());
        QWidget* picture = livePicture(w);
        QVERIFY(picture);
        QVERIFY(QTest::qWaitForWindowExposed(picture->window()));
        QCOMPARE(w->paneText(2), QString());
        const Mouse mouse{picture};

        // The menu runs its own event loop: it is inspected and closed from there.
        QStringList shown;
        QTimer::singleShot(0, [&] {
            if (QMenu* m = openMenu()) {
                shown = itemTexts(m);
                m->close();
            }
        });
        mouse.rightClick({200, 150});
        QTRY_COMPARE(shown, (QStringList{"AWB", "AE", "CURSOR", "CROSS LINE"}));
        QVERIFY(!openMenu());

        // Again, this time choosing "AWB" with a click on the item.
        bool picked = false;
        QTimer::singleShot(0, [&] {
            QMenu* m = openMenu();
            if (!m) return;
            for (QAction* a : m->actions())
                if (a->text() == QStringLiteral("AWB")) {
                    QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(a).center());
                    picked = true;
                }
        });
        mouse.rightClick({200, 150});
        QTRY_VERIFY(picked);
        QTRY_VERIFY(!openMenu());

        // The menu shows the white-balance area mode checked now.
        bool awbChecked = false;
        QTimer::singleShot(0, [&] {
            if (QMenu* m = openMenu()) {
                for (QAction* a : m->actions())
                    if (a->text() == QStringLiteral("AWB")) awbChecked = a->isChecked();
                m->close();
            }
        });
        mouse.rightClick({200, 150});
        QTRY_VERIFY(awbChecked);

        // A region over the picture starts the region white balance; its
        // first result is shown in pane 2 and kept as the window's gains.
        const CapInfo& cap = rig.frame->camera().capInfo();
        const std::array<uint8_t, 3> before{cap.Gain[0], cap.Gain[1], cap.Gain[2]};
        mouse.drag({150, 100}, {450, 400});
        QTRY_VERIFY_WITH_TIMEOUT(!w->paneText(2).isEmpty(), 15000);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^R:(\\d+), G:(\\d+), B:(\\d+), E:(\\d+)$")).match(w->paneText(2));
        QVERIFY2(m.hasMatch(), qPrintable(w->paneText(2)));
        QCOMPARE(m.captured(1).toInt(), int(cap.Gain[0]));
        QCOMPARE(m.captured(2).toInt(), int(cap.Gain[1]));
        QCOMPARE(m.captured(3).toInt(), int(cap.Gain[2]));
        QCOMPARE(m.captured(4).toUInt(), cap.Exposure);
        const bool changed = cap.Gain[0] != before[0] || cap.Gain[1] != before[1] || cap.Gain[2] != before[2];
        QVERIFY2(changed, "the region white balance set new gains");
        QVERIFY(sink.texts.isEmpty());
    }

private:
    std::unique_ptr<TempHome> home_;
};

QTEST_MAIN(LiveContextMenuTest)
#include "live_context_menu_test.moc"
