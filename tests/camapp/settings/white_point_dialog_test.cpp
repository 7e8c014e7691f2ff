// The white-point dialog: clicks and keys on the swatches, what "OK" and
// "Cancel" store, and the picture of the strips.
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "settings/swatch_strip_widget.h"
#include "settings/white_point_dialog.h"
#include "store/frame_settings.h"

using namespace tarn::app;

namespace {

// Builds a WhitePoint from the two indices, shows the dialog and waits until it is exposed, so
// later clicks and grabs land on painted widgets. A failed QVERIFY here only marks the test failed
// and leaves the constructor; the test body still runs.
struct Rig {
    explicit Rig(int colorIndex, int grayIndex) : dialog(start(colorIndex, grayIndex)) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    // Red, green and blue are all 1 and exposure is 2, values no swatch gives. cancelStoresNothing
    // relies on them to show that nothing was overwritten. The field order is colorIndex, red,
    // green, blue, grayIndex, exposure.
    static WhitePoint start(int colorIndex, int grayIndex) { return {colorIndex, 1, 1, 1, grayIndex, 2}; }
    const WhitePoint& chosen() const { return dialog.chosen(); }
    // A left click at a pixel of the dialog, delivered where a user's would be.
    void click(QPoint at) {
        // childAt finds the deepest widget under the dialog pixel, and mapFrom turns the point
        // into that widget's own coordinates. A point over no child at all fails the test.
        QWidget* target = dialog.childAt(at);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&dialog, at));
    }
    // Finds the button by its object name; a dialog without a child named "OK" gives a null
    // pointer here.
    void ok() { dialog.findChild<QPushButton*>(QStringLiteral("OK"))->click(); }
    // Converting to RGB32 makes every pixel opaque, so the qRgb values used in the comparisons
    // match.
    QImage picture() { return dialog.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    WhitePointDialog dialog;
};

QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }

}  // namespace

class WhitePointDialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The clicks trace the hit rules through the real widgets. (41,30) picks temperature cell 1,
    // and (9,30) and (100,40) leave it there. (10,90) picks exposure cell 0 without touching the
    // temperature choice. (288,39) is the last column and last row of temperature cell 8. OK then
    // stores cell 8's colour and exposure cell 0's value of 100.
    void clicksChooseCellsAndOkStoresTheirTargets() {
        Rig rig(4, 4);
        rig.click({41, 30});   // the border line: the cell on the right
        rig.click({9, 30});    // beside the strip: nothing changes
        rig.click({100, 40});  // bottom edge is outside
        QCOMPARE(rig.dialog.temperatureStrip()->selected(), 1);
        QCOMPARE(rig.dialog.exposureStrip()->selected(), 4);
        rig.click({10, 90});
        QCOMPARE(rig.dialog.exposureStrip()->selected(), 0);
        QCOMPARE(rig.dialog.temperatureStrip()->selected(), 1);
        rig.click({288, 39});
        rig.ok();
        QCOMPARE(rig.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(rig.chosen().colorIndex, 8);
        QCOMPARE(rig.chosen().red, 95);
        QCOMPARE(rig.chosen().green, 138);
        QCOMPARE(rig.chosen().blue, 240);
        QCOMPARE(rig.chosen().grayIndex, 0);
        QCOMPARE(rig.chosen().exposure, 100);
    }

    void okWithoutAChoiceGivesTheNeutralTargets_data() {
        QTest::addColumn<int>("stored");
        QTest::newRow("none") << -1;
        QTest::newRow("hand-edited, too large") << 12;
        QTest::newRow("hand-edited, negative") << -7;
    }
    // Any stored index outside 0..8 counts as no choice. The frame stays black and OK gives the
    // neutral 225 on all three channels. Gray index 2 is kept and gives exposure 160.
    void okWithoutAChoiceGivesTheNeutralTargets() {
        QFETCH(int, stored);
        Rig rig(stored, 2);
        // No cell framed in green.
        const QImage pic = rig.picture();
        // Cells are 31 pixels apart from x = 10, so this checks the top-left frame pixel of all
        // nine cells.
        for (int i = 0; i < 9; ++i) QCOMPARE(pic.pixel(10 + 31 * i, 20), rgb(0, 0, 0));
        rig.ok();
        QCOMPARE(rig.chosen().colorIndex, -1);
        QCOMPARE(rig.chosen().red, 225);
        QCOMPARE(rig.chosen().green, 225);
        QCOMPARE(rig.chosen().blue, 225);
        QCOMPARE(rig.chosen().grayIndex, 2);
        QCOMPARE(rig.chosen().exposure, 160);
    }

    // The two clicks change the selections, but Escape rejects the dialog, so chosen() still holds
    // the start values.
    void cancelStoresNothing() {
        Rig rig(3, 5);
        rig.click({10, 20});
        rig.click({280, 100});
        QTest::keyClick(&rig.dialog, Qt::Key_Escape);
        QCOMPARE(rig.dialog.result(), int(QDialog::Rejected));
        QCOMPARE(rig.chosen().colorIndex, 3);
        QCOMPARE(rig.chosen().grayIndex, 5);
        QCOMPARE(rig.chosen().red, 1);
        QCOMPARE(rig.chosen().exposure, 2);
    }

    // Colour index 2 puts cell 2 at x 72..102 (10 + 31·2 = 72, 31 wide) and y 20..39. Gray index 8
    // puts exposure cell 8 at x 258..288 and y 90..109.
    void stripsArePaintedAtTheirPixels() {
        Rig rig(2, 8);
        const QImage pic = rig.picture();
        const QRgb green = rgb(0, 255, 0), black = rgb(0, 0, 0);
        // Frames: the chosen cell green on all four sides, the others black.
        QCOMPARE(pic.pixel(72, 20), green);
        QCOMPARE(pic.pixel(102, 39), green);
        QCOMPARE(pic.pixel(72, 30), green);
        QCOMPARE(pic.pixel(102, 30), green);
        QCOMPARE(pic.pixel(71, 30), black);
        QCOMPARE(pic.pixel(103, 30), black);
        QCOMPARE(pic.pixel(258, 90), green);
        QCOMPARE(pic.pixel(288, 109), green);
        QCOMPARE(pic.pixel(10, 90), black);
        // Insides: the cell's colour, up to the frame.
        QCOMPARE(pic.pixel(11, 21), rgb(250, 203, 114));
        QCOMPARE(pic.pixel(287, 38), rgb(95, 138, 240));
        QCOMPARE(pic.pixel(11, 108), rgb(100, 100, 100));
        QCOMPARE(pic.pixel(150, 100), rgb(180, 180, 180));
        // Nothing of a strip past its last cell.
        QVERIFY(pic.pixel(289, 30) != black);
        QVERIFY(pic.pixel(150, 40) != black);
    }

    // The traced sequence starts with no choice. Right selects cell 0, End moves to 8 and Left
    // steps back to 7. Tab moves focus to the exposure strip, where Home selects 0 and Return
    // accepts the dialog.
    void keysChooseAndConfirm() {
        Rig rig(-1, 4);
        QVERIFY(rig.dialog.temperatureStrip()->hasFocus());
        QTest::keyClick(rig.dialog.temperatureStrip(), Qt::Key_Right);
        QCOMPARE(rig.dialog.temperatureStrip()->selected(), 0);
        QTest::keyClick(rig.dialog.temperatureStrip(), Qt::Key_End);
        QTest::keyClick(rig.dialog.temperatureStrip(), Qt::Key_Left);
        QTest::keyClick(rig.dialog.temperatureStrip(), Qt::Key_Tab);
        QVERIFY(rig.dialog.exposureStrip()->hasFocus());
        QTest::keyClick(rig.dialog.exposureStrip(), Qt::Key_Home);
        QTest::keyClick(rig.dialog.exposureStrip(), Qt::Key_Return);
        QCOMPARE(rig.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(rig.chosen().colorIndex, 7);
        QCOMPARE(rig.chosen().red, 125);
        QCOMPARE(rig.chosen().green, 179);
        QCOMPARE(rig.chosen().blue, 239);
        QCOMPARE(rig.chosen().grayIndex, 0);
        QCOMPARE(rig.chosen().exposure, 100);
    }
};

QTEST_MAIN(WhitePointDialogTest)
#include "white_point_dialog_test.moc"
