// The widget-free rules of the settings dialogs: linked gains, offset
// ranges, the gamma slider's scale and the swatch strips.
#include <QTest>

#include <cmath>
#include <limits>

#include "settings/color_strip.h"
#include "settings/gain_link.h"
#include "settings/gamma_scale.h"
#include "settings/position_ranges.h"

using namespace tarn::app;

namespace {

struct Gains {
    int r, g, b;
};

Gains of(const uint8_t (&rec)[3]) { return {rec[0], rec[1], rec[2]}; }

}  // namespace

class SettingsLogicTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkedGainsMoveByTheStepAndClampEachOnItsOwn() {
        uint8_t rec[3] = {10, 60, 5};
        GainLink link(rec);
        link.setLinked(true);
        QCOMPARE(link.move(rec, GainLink::Red, 20), 10);
        QCOMPARE(of(rec).g, 63);
        QCOMPARE(of(rec).b, 15);
        // The clamped green does not come back to its old spacing.
        QCOMPARE(link.move(rec, GainLink::Red, 10), -10);
        QCOMPARE(of(rec).r, 10);
        QCOMPARE(of(rec).g, 53);
        QCOMPARE(of(rec).b, 5);
        // Below the slider's minimum a linked gain reaches 0.
        link.move(rec, GainLink::Green, 45);
        QCOMPARE(of(rec).r, 2);
        QCOMPARE(of(rec).b, 0);
        QCOMPARE(link.working(GainLink::Blue), 0);
        // Blue leads: green and red follow.
        link.move(rec, GainLink::Blue, 6);
        QCOMPARE(of(rec).g, 51);
        QCOMPARE(of(rec).r, 8);
    }

    void stepIsTakenAgainstTheRecordAndUnlinkedGainsStayApart() {
        uint8_t rec[3] = {30, 30, 30};
        GainLink link(rec);
        // The record changed behind the page (a white-balance result).
        rec[0] = 40;
        link.setLinked(true);
        QCOMPARE(link.move(rec, GainLink::Red, 45), 5);
        // Followers step from their working copies, not from the record.
        QCOMPARE(of(rec).g, 35);
        QCOMPARE(of(rec).b, 35);
        link.setLinked(false);
        QCOMPARE(link.move(rec, GainLink::Green, 1), -34);
        QCOMPARE(of(rec).r, 45);
        QCOMPARE(of(rec).g, 1);
        QCOMPARE(of(rec).b, 35);
    }

    void positionRangesFollowTheCaptureSize_data() {
        QTest::addColumn<uint>("w");
        QTest::addColumn<uint>("h");
        QTest::addColumn<int>("xMax");
        QTest::addColumn<int>("yMax");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("widthStep");
        QTest::addColumn<int>("heightStep");
        QTest::newRow("1024x768") << 1024u << 768u << 1024 << 768 << 3 << 12 << 12;
        QTest::newRow("320x240") << 320u << 240u << 1728 << 1296 << 0 << 4 << 3;
        QTest::newRow("1280x1024") << 1280u << 1024u << 768 << 512 << 4 << 16 << 16;
        QTest::newRow("whole sensor") << 2048u << 1536u << 0 << 0 << 0 << 16 << 16;
        QTest::newRow("not in the table") << 1600u << 1200u << 448 << 336 << 0 << 16 << 16;
        QTest::newRow("tiny") << 100u << 50u << 1948 << 1486 << 0 << 2 << 2;
        QTest::newRow("larger than the sensor") << 4000u << 3000u << 0 << 0 << 0 << 16 << 16;
    }
    void positionRangesFollowTheCaptureSize() {
        QFETCH(uint, w);
        QFETCH(uint, h);
        const PositionRanges r = PositionRanges::of(w, h);
        QTEST(r.xMax, "xMax");
        QTEST(r.yMax, "yMax");
        QTEST(r.sizeIndex, "index");
        QTEST(r.widthStep, "widthStep");
        QTEST(r.heightStep, "heightStep");
    }

    void gammaScaleMapsBothWays() {
        QCOMPARE(GammaScale::position(1.0f), 50);
        QCOMPARE(GammaScale::position(0.37f), 81);
        QCOMPARE(QString::asprintf("%3.2f", double(GammaScale::gamma(0))), QStringLiteral("2.00"));
        QCOMPARE(QString::asprintf("%3.2f", double(GammaScale::gamma(75))), QStringLiteral("0.50"));
        QCOMPARE(QString::asprintf("%3.2f", double(GammaScale::gamma(100))), QStringLiteral("0.00"));
        // Every place the slider can give comes back to the same place when
        // the dialog opens again.
        for (int p = GammaScale::kMin; p <= GammaScale::kMax; ++p)
            QCOMPARE(GammaScale::position(GammaScale::gamma(p)), p);
        // Stored values off the scale stay on the slider.
        QCOMPARE(GammaScale::position(7.5f), 0);
        QCOMPARE(GammaScale::position(-3.0f), 100);
        QCOMPARE(GammaScale::position(std::numeric_limits<float>::infinity()), 0);
        QCOMPARE(GammaScale::position(std::nanf("")), 0);
    }

    void stripHitsTakeLeftAndTopEdgesIn() {
        ColorStrip s(10, 20, 40, 31, -1, ColorStrip::temperatureColours());
        QCOMPARE(s.colour(), 0xE1E1E1u);
        struct Case {
            QPoint at;
            int selected;
        };
        const Case cases[] = {
            {{9, 25}, -1},   // left of the first cell: nothing
            {{10, 20}, 0},   // top-left corner is inside
            {{41, 30}, 1},   // border line belongs to the cell on the right
            {{40, 30}, 0},   // last column of cell 0
            {{100, 40}, 0},  // bottom edge is outside: unchanged
            {{100, 39}, 2},  //
            {{289, 30}, 2},  // right edge of the strip is outside
            {{288, 30}, 8},  //
        };
        for (const Case& c : cases) {
            s.hit(c.at);
            QVERIFY2(s.selected() == c.selected, qPrintable(QStringLiteral("at %1,%2").arg(c.at.x()).arg(c.at.y())));
        }
        const uint32_t c8 = s.colour();
        QCOMPARE(ColorStrip::red(c8), 95);
        QCOMPARE(ColorStrip::green(c8), 138);
        QCOMPARE(ColorStrip::blue(c8), 240);

        ColorStrip e(10, 90, 110, 31, 4, ColorStrip::exposureColours());
        QCOMPARE(e.hit({10, 90}), 0);
        QCOMPARE(ColorStrip::red(e.colour()), 100);
        QCOMPARE(e.cell(8), QRect(258, 90, 31, 20));
    }

    void storedIndexOutsideTheTableMeansNoSelection() {
        for (int stored : {-2, 9, 1000, std::numeric_limits<int>::min()}) {
            ColorStrip s(10, 20, 40, 31, stored, ColorStrip::temperatureColours());
            QCOMPARE(s.selected(), -1);
            QCOMPARE(s.colour(), 0xE1E1E1u);
        }
        ColorStrip s(10, 20, 40, 31, 8, ColorStrip::temperatureColours());
        QCOMPARE(s.selected(), 8);
        QCOMPARE(s.step(1), 8);
        QCOMPARE(s.step(-3), 5);
        ColorStrip none(10, 20, 40, 31, -1, ColorStrip::exposureColours());
        QCOMPARE(none.step(1), 0);
    }
};

QTEST_GUILESS_MAIN(SettingsLogicTest)
#include "settings_logic_test.moc"
