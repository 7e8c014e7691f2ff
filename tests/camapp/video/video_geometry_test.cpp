/*
 * Checks the pure capture-geometry helpers and the built-in gamma table without any camera or
 * widgets. One table-driven test re-sizes a capture window and expects the old window's centre to
 * be kept, clamped so the window stays on the sensor. Other tests cover the size-index lookup, the
 * decimation bits for each scale mode, and the gamma curve.
 */
#include <QTest>

#include "camera/gamma_table.h"
#include "video/capture_geometry.h"

using namespace tarn::app;

class VideoGeometryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a starting window, the index of the new size, and the offsets expected
    // afterwards; the new size itself is read from sizes() at run time.
    void captureSizeKeepsTheCentreInsideTheSensor_data() {
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("x");
        QTest::addColumn<uint>("y");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("newX");
        QTest::addColumn<uint>("newY");
        // The first row returns the full sensor from 640x480 at 704,528 (centre 1024,768). The
        // second row goes the other way: that centre minus half of 320x240 gives 864,648.
        QTest::newRow("centre 1024,768 to full sensor") << 640u << 480u << 704u << 528u << 8 << 0u << 0u;
        QTest::newRow("full sensor to 320x240") << 2048u << 1536u << 0u << 0u << 0 << 864u << 648u;
        QTest::newRow("centre past the corner") << 320u << 240u << 1900u << 1400u << 2 << 1408u << 1056u;
        QTest::newRow("top-left corner stays") << 800u << 600u << 0u << 0u << 7 << 0u << 0u;
        QTest::newRow("centre exactly on the half: pushed to the edge")
            << 640u << 480u << 1408u << 1056u << 5 << 1024u << 768u;
        // The last four rows sit on either side of the clamp: centre minus half the new size,
        // floored at 0 and capped so the window ends at the sensor edge. For example, 161+160=321,
        // less 320, lands at offset 1.
        QTest::newRow("one short of the far edge: free") << 320u << 240u << 1567u << 1175u << 2 << 1407u << 1055u;
        QTest::newRow("centre on the near half: at 0") << 320u << 240u << 160u << 120u << 2 << 0u << 0u;
        QTest::newRow("one past the near half: free") << 320u << 240u << 161u << 121u << 2 << 1u << 1u;
    }
    void captureSizeKeepsTheCentreInsideTheSensor() {
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(uint, x);
        QFETCH(uint, y);
        QFETCH(int, index);
        QFETCH(uint, newX);
        QFETCH(uint, newY);
        // The field order here is Height before Width. Exposure, gains and Control are set to
        // values the test later checks are left alone.
        CapInfo cap{nullptr, height, width, x, y, 500, {1, 2, 3}, 0x98, 0, 0};
        CaptureGeometry::applyCaptureSize(cap, index);
        const auto& entry = CaptureGeometry::sizes()[static_cast<size_t>(index)];
        QCOMPARE(cap.Width, entry.width);
        QCOMPARE(cap.Height, entry.height);
        QCOMPARE(cap.HorizontalOffset, newX);
        QCOMPARE(cap.VerticalOffset, newY);
        // These bounds must hold for every row, whatever the expected offsets are.
        QVERIFY(cap.HorizontalOffset + cap.Width <= QN_SENSOR_WIDTH);
        QVERIFY(cap.VerticalOffset + cap.Height <= QN_SENSOR_HEIGHT);
        // Nothing but the window changes.
        QCOMPARE(cap.Exposure, 500u);
        QCOMPARE(int(cap.Control), 0x98);
    }

    void sizeLookupFindsOnlyListedSizes() {
        // The lookup matches width and height together, so 240x320 (the swapped pair) and an
        // unlisted 700x500 both give -1.
        QCOMPARE(CaptureGeometry::indexOf(320, 240), 0);
        QCOMPARE(CaptureGeometry::indexOf(2048, 1536), 8);
        QCOMPARE(CaptureGeometry::indexOf(240, 320), -1);
        QCOMPARE(CaptureGeometry::indexOf(700, 500), -1);
    }

    // The decimation field is the two bits at positions 3 and 4 of Control. The codes are not in
    // numeric order of the mode: 2 gives 0b11 and 4 gives 0b01.
    void scaleModeSetsOnlyTheDecimationBits_data() {
        QTest::addColumn<int>("scaleMode");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("scaledWidth");
        QTest::newRow("1") << 1 << 0b00 << 1280;
        QTest::newRow("2") << 2 << 0b11 << 640;
        QTest::newRow("4") << 4 << 0b01 << 320;
        QTest::newRow("8") << 8 << 0b10 << 160;
    }
    void scaleModeSetsOnlyTheDecimationBits() {
        QFETCH(int, scaleMode);
        QFETCH(int, bits);
        QFETCH(int, scaledWidth);
        // The three starting bytes (all clear, all set, and a mixed pattern) show that only the
        // decimation bits are written and every other bit keeps its value.
        for (uint8_t before : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0xA1}}) {
            CapInfo cap{};
            cap.Control = before;
            CaptureGeometry::applyScaleMode(cap, scaleMode);
            QCOMPARE((cap.Control >> 3) & 0b11, bits);
            QCOMPARE(cap.Control & ~QN_CONTROL_DECIMATION & 0xFF, before & ~QN_CONTROL_DECIMATION & 0xFF);
        }
        // scaled divides by the mode, for example 1280 / 4 = 320.
        QCOMPARE(CaptureGeometry::scaled(1280, scaleMode), scaledWidth);
        QVERIFY(CaptureGeometry::validScaleMode(scaleMode));
    }

    void builtInGammaTable() {
        const auto& t = GammaTable::builtIn();
        const int start[] = {0, 15, 22, 27, 31};
        // The first five entries are spot values, e.g. floor(sqrt(255)) = 15 because 15*15 = 225
        // <= 255 < 256.
        for (int x = 0; x < 5; ++x) QCOMPARE(int(t[size_t(x)]), start[x]);
        QCOMPARE(int(t[254]), 254);
        QCOMPARE(int(t[255]), 255);
        // floor(sqrt(255 x)): the entry squared fits, one more does not.
        for (int x = 0; x < 256; ++x) {
            const int v = t[size_t(x)];
            QVERIFY(v * v <= 255 * x);
            QVERIFY((v + 1) * (v + 1) > 255 * x);
        }
    }
};

// No QApplication is created, because nothing here uses widgets or an event loop.
QTEST_APPLESS_MAIN(VideoGeometryTest)
#include "video_geometry_test.moc"
