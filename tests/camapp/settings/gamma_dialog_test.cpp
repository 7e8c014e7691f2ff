// The gamma dialog: its scale on opening, the live gamma while the slider
// moves, and what "OK" and the three ways of cancelling leave behind.
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <vector>

#include "settings/gamma_dialog.h"
#include "store/frame_settings.h"

using namespace tarn::app;

namespace {

// The arguments of one call to the dialog's third callback: the gamma, and the value and table
// modes to go back to.
struct Restored {
    float value;
    bool valueOn;
    bool tableOn;
    bool operator==(const Restored&) const = default;
};

// The dialog with what it asked of the camera session recorded.
struct Rig {
    // Records the dialog's three callbacks: the gamma applied live, the gamma kept by OK, and the
    // restore made on cancelling.
    explicit Rig(FrameSettings start)
        : dialog(start, {[this](float g) { sent.push_back(g); }, [this](float g) { kept.push_back(g); },
                         [this](float g, bool valueOn, bool tableOn) {
                             restored.push_back({g, valueOn, tableOn});
                         }}) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    QString label() const { return dialog.valueLabel()->text(); }

    std::vector<float> sent;
    std::vector<float> kept;
    std::vector<Restored> restored;
    // Declared after the vectors, so they are built before the dialog's constructor can call its
    // callbacks, and destroyed after it.
    GammaDialog dialog;
};

FrameSettings modes(bool valueOn, bool tableOn, float gamma) {
    FrameSettings s;
    s.gammaValueOn = valueOn;
    s.gammaTableOn = tableOn;
    s.gammaValue = gamma;
    return s;
}

}  // namespace

class GammaDialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The slider runs from position 0 at gamma 2.00 to 100 at 0.00, 0.02 per step. A gamma of 3.0
    // lies off the scale and pins the slider at 0, while the label still shows the stored value.
    void opensAtTheStoredValueAndTakesTableModeOff_data() {
        QTest::addColumn<float>("gamma");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.0") << 1.0f << 50 << "1.00";
        QTest::newRow("0.37") << 0.37f << 81 << "0.37";
        QTest::newRow("off the scale") << 3.0f << 0 << "3.00";
    }
    void opensAtTheStoredValueAndTakesTableModeOff() {
        QFETCH(float, gamma);
        Rig rig(modes(false, true, gamma));
        QTEST(rig.dialog.slider()->value(), "position");
        QTEST(rig.label(), "text");
        // Opening applies the stored gamma once, even when table mode was on before.
        QCOMPARE(rig.sent, std::vector<float>{gamma});
        QVERIFY(rig.kept.empty() && rig.restored.empty());
    }

    void everyMoveAppliesTheGammaAtOnce() {
        Rig rig(modes(false, false, 1.0f));
        QSlider* slider = rig.dialog.slider();
        QVERIFY(slider->hasFocus());
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(rig.label(), QStringLiteral("2.00"));
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(rig.label(), QStringLiteral("1.98"));
        // A drag: each step, then the release.
        slider->setSliderDown(true);
        slider->setSliderPosition(60);
        slider->setSliderPosition(75);
        slider->setSliderDown(false);
        QCOMPARE(rig.label(), QStringLiteral("0.50"));
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(rig.label(), QStringLiteral("0.00"));
        // One send per change: opening 1.0, Home 2.0, Right 1.98, the held thumb at 60 and 75
        // giving 0.8 and 0.5, the release resending 0.5, and End 0.0.
        const std::vector<float> want{1.0f, 2.0f, 1.98f, 0.8f, 0.5f, 0.5f, 0.0f};
        QCOMPARE(rig.sent, want);
        QVERIFY(rig.kept.empty());

        // Return accepts, handing the last gamma to the keep callback; restore is never called.
        QTest::keyClick(&rig.dialog, Qt::Key_Return);
        QCOMPARE(rig.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(rig.kept, std::vector<float>{0.0f});
        QVERIFY(rig.restored.empty());
    }

    void cancellingRestoresTheModesInForceBefore_data() {
        QTest::addColumn<bool>("valueOn");
        QTest::addColumn<bool>("tableOn");
        QTest::addColumn<bool>("move");
        QTest::addColumn<int>("how");  // 0 button, 1 Esc, 2 close box
        QTest::addColumn<std::vector<float>>("sentAfterOpening");
        QTest::newRow("both off, untouched") << false << false << false << 0 << std::vector<float>{};
        QTest::newRow("both off, moved") << false << false << true << 1 << std::vector<float>{0.2f};
        QTest::newRow("table on, untouched") << false << true << false << 2 << std::vector<float>{};
        QTest::newRow("table on, moved") << false << true << true << 0 << std::vector<float>{0.2f};
        QTest::newRow("value on, untouched") << true << false << false << 1 << std::vector<float>{};
    }
    void cancellingRestoresTheModesInForceBefore() {
        QFETCH(bool, valueOn);
        QFETCH(bool, tableOn);
        QFETCH(bool, move);
        QFETCH(int, how);
        // The stored gamma is 0.7 with the modes under test; the send from opening is cleared so
        // only later sends are compared.
        Rig rig(modes(valueOn, tableOn, 0.7f));
        rig.sent.clear();
        // Position 90 sends 0.2, as the moved rows expect.
        if (move) rig.dialog.slider()->setValue(90);
        switch (how) {
            case 0:
                rig.dialog.findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
                break;
            case 1:
                QTest::keyClick(rig.dialog.slider(), Qt::Key_Escape);
                break;
            default:
                rig.dialog.close();
        }
        QVERIFY(!rig.dialog.isVisible());
        QCOMPARE(rig.dialog.result(), int(QDialog::Rejected));
        QTEST(rig.sent, "sentAfterOpening");
        QVERIFY(rig.kept.empty());
        // Whichever way it is cancelled, the restore callback gets the stored 0.7 and the modes
        // from before, even after a move.
        QCOMPARE(rig.restored, (std::vector<Restored>{{0.7f, valueOn, tableOn}}));
    }
};

QTEST_MAIN(GammaDialogTest)
#include "gamma_dialog_test.moc"
