/*
 * Checks how ScanInfoStore reads and writes frame settings through QSettings. The cases cover the
 * defaults it gives for an empty store, how each stored value is limited or replaced and reported
 * through problems(), the text form of the gamma value, and that a write followed by a read
 * returns every field. Each case creates a TempHome before touching QSettings and relies on the
 * store starting empty. Raw values are put in place with a plain QSettings under the group the
 * store reads: "ScanInfo", or cameraGroup(serial) for one camera's own values.
 */
#include <QSettings>
#include <QTest>

#include "store/scan_info_store.h"
#include "support/temp_home.h"

using tarn::app::FrameSettings;
using tarn::app::ScanInfoStore;

class ScanInfoStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyStoreGivesDefaults() {
        TempHome home;
        FrameSettings s;
        // Every field that read should set is zeroed first, so a passing check shows that read set
        // it and did not keep a default of FrameSettings.
        s.cap = CapInfo{};
        s.previewW = s.previewH = 0;
        s.clearView = s.colorIndex = s.grayIndex = 0;
        s.rTarget = s.gTarget = s.bTarget = s.eTarget = 0;
        s.gammaValue = 0;
        ScanInfoStore store;
        store.read(s);
        QCOMPARE(s.cap.Width, 800u);
        QCOMPARE(s.cap.Height, 600u);
        QCOMPARE(s.cap.Exposure, 500u);
        QCOMPARE(s.cap.HorizontalOffset, 480u);
        QCOMPARE(s.cap.VerticalOffset, 392u);
        QCOMPARE(int(s.cap.Gain[0]), 35);
        QCOMPARE(int(s.cap.Gain[1]), 25);
        QCOMPARE(int(s.cap.Gain[2]), 50);
        QCOMPARE(s.previewW, 800);
        QCOMPARE(s.previewH, 600);
        QCOMPARE(s.gammaValue, 1.0f);
        QCOMPARE(s.clearView, 1);
        QCOMPARE(s.colorIndex, 4);
        QCOMPARE(s.grayIndex, 4);
        QCOMPARE(int(s.rTarget), 180);
        QCOMPARE(int(s.eTarget), 180);
        // Defaults given for missing keys are not reported as problems.
        QVERIFY(store.problems().isEmpty());
    }

    void storedValuesAreLimited_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qlonglong>("expected");
        QTest::addColumn<bool>("problem");
        // Width and height are clamped to 2048 and 1536 with a problem. Gains and Mode silently
        // keep their low byte: 300 - 256 = 44 and 264 - 256 = 8. Exposure is clamped to 1..10000
        // and the offsets to 2048 and 1536. Text, or a number too wide for 32 bits, falls back to
        // the default 500.
        QTest::newRow("SubWidth 4000") << "SubWidth"
                                       << "4000" << 2048LL << true;
        // -1 read as unsigned is 4294967295, so it is clamped to the maximum like that row, not
        // raised to a minimum.
        QTest::newRow("SubWidth -1 (unsigned)") << "SubWidth"
                                                << "-1" << 2048LL << true;
        QTest::newRow("SubWidth 2000 kept") << "SubWidth"
                                            << "2000" << 2000LL << false;
        QTest::newRow("SubHeight 1537") << "SubHeight"
                                        << "1537" << 1536LL << true;
        QTest::newRow("GainRed 300 -> low byte") << "GainRed"
                                                 << "300" << 44LL << false;
        QTest::newRow("GainBlue -1 -> 255") << "GainBlue"
                                            << "-1" << 255LL << false;
        QTest::newRow("Mode 264 -> 8") << "Mode"
                                       << "264" << 8LL << false;
        QTest::newRow("Exposure 4294967295") << "Exposure"
                                             << "4294967295" << 10000LL << true;
        QTest::newRow("Exposure -1 (unsigned)") << "Exposure"
                                                << "-1" << 10000LL << true;
        QTest::newRow("Exposure 0") << "Exposure"
                                    << "0" << 1LL << true;
        QTest::newRow("Exposure 10000 kept") << "Exposure"
                                             << "10000" << 10000LL << false;
        QTest::newRow("OffsetX 70000") << "OffsetX"
                                       << "70000" << 2048LL << true;
        QTest::newRow("OffsetY 4294967295") << "OffsetY"
                                            << "4294967295" << 1536LL << true;
        QTest::newRow("Exposure text -> default") << "Exposure"
                                                  << "bright" << 500LL << true;
        QTest::newRow("Exposure too wide -> default") << "Exposure"
                                                      << "99999999999" << 500LL << true;
    }
    // The same rules for the global values and for a camera's own.
    void storedValuesAreLimited() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(qlonglong, expected);
        QFETCH(bool, problem);
        // An empty serial reads the global "ScanInfo" group and a serial reads its camera group;
        // each row must hold for both.
        for (const QString& serial : {QString(), QStringLiteral("QN2-0042")}) {
            TempHome home;
            {
                QSettings raw;
                raw.setValue(
                    (serial.isEmpty() ? QStringLiteral("ScanInfo") : ScanInfoStore::cameraGroup(serial)) + "/" + key,
                    stored);
            }
            FrameSettings s;
            ScanInfoStore store;
            store.read(s, serial);
            // Maps each key to the field it fills; got.value(key) picks the one for this row.
            const QHash<QString, qlonglong> got{
                {"SubWidth", s.cap.Width},           {"SubHeight", s.cap.Height},      {"GainRed", s.cap.Gain[0]},
                {"GainBlue", s.cap.Gain[2]},         {"Mode", s.cap.Control},          {"Exposure", s.cap.Exposure},
                {"OffsetX", s.cap.HorizontalOffset}, {"OffsetY", s.cap.VerticalOffset}};
            QCOMPARE(got.value(key), expected);
            // Exactly one problem for a limited or replaced value and none otherwise, and that
            // problem must name the key.
            QCOMPARE(store.problems().size(), problem ? 1 : 0);
            if (problem) QVERIFY2(store.problems().first().contains(key), qPrintable(store.problems().first()));
        }
    }

    void gammaTextRoundTrip_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("written");
        // Stored text is parsed to the float, and text that is not a number, including "nan",
        // falls back to 1.0. The value is written back with two decimals, so 10.5 returns as
        // "10.50".
        QTest::newRow("2.20") << "2.20" << 2.2f << "2.20";
        QTest::newRow("10.5") << "10.5" << 10.5f << "10.50";
        QTest::newRow("not a number") << "steep" << 1.0f << "1.00";
        QTest::newRow("nan") << "nan" << 1.0f << "1.00";
    }
    void gammaTextRoundTrip() {
        QFETCH(QString, stored);
        QFETCH(float, value);
        QFETCH(QString, written);
        TempHome home;
        {
            QSettings raw;
            raw.setValue("ScanInfo/GammaValue", stored);
        }
        FrameSettings s;
        {
            ScanInfoStore store;
            store.read(s);
            QCOMPARE(s.gammaValue, value);
            store.write(s);
        }
        QSettings raw;
        QCOMPARE(raw.value("ScanInfo/GammaValue").toString(), written);
        // gammaText ends as the same text that went into the settings.
        QCOMPARE(s.gammaText, written);
    }

    void writeThenReadGivesTheSameValues() {
        TempHome home;
        FrameSettings out;
        // The checks below show that the second value lands in Height (1024) and the third in
        // Width (1280).
        out.cap = CapInfo{nullptr, 1024, 1280, 64, 32, 7000, {10, 20, 30}, 0x18, 0, 0};
        out.previewW = 640;
        out.previewH = 512;
        out.gammaTableOn = 1;
        out.gammaValue = 0.45f;
        out.clearView = 0;
        out.colorIndex = 2;
        out.rTarget = 200;
        out.gTarget = 150;
        out.bTarget = 100;
        out.grayIndex = 1;
        out.eTarget = 90;
        out.conAe = 1;
        out.bSharp = out.bEmboss = 1;
        {
            ScanInfoStore store;
            store.write(out);
        }
        FrameSettings in;
        ScanInfoStore store;
        store.read(in);
        QCOMPARE(in.cap.Width, 1280u);
        QCOMPARE(in.cap.Height, 1024u);
        QCOMPARE(in.cap.HorizontalOffset, 64u);
        QCOMPARE(in.cap.VerticalOffset, 32u);
        QCOMPARE(in.cap.Exposure, 7000u);
        QCOMPARE(int(in.cap.Gain[0]), 10);
        QCOMPARE(int(in.cap.Gain[1]), 20);
        QCOMPARE(int(in.cap.Gain[2]), 30);
        QCOMPARE(int(in.cap.Control), 0x18);
        QCOMPARE(in.previewW, 640);
        QCOMPARE(in.previewH, 512);
        QCOMPARE(in.gammaTableOn, 1);
        QCOMPARE(in.gammaText, QStringLiteral("0.45"));
        QCOMPARE(in.clearView, 0);
        QCOMPARE(in.colorIndex, 2);
        QCOMPARE(int(in.rTarget), 200);
        QCOMPARE(int(in.gTarget), 150);
        QCOMPARE(int(in.bTarget), 100);
        QCOMPARE(in.grayIndex, 1);
        QCOMPARE(int(in.eTarget), 90);
        QCOMPARE(in.conAe, 1);
        QCOMPARE(in.bSharp, 1);
        QCOMPARE(in.bEmboss, 1);
        // bMean was never set on out and must come back as 0.
        QCOMPARE(in.bMean, 0);
    }
};

QTEST_GUILESS_MAIN(ScanInfoStoreTest)
#include "scan_info_store_test.moc"
