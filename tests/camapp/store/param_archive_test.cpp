/*
 * Checks the parameter archive codec by building the expected bytes by hand, comparing them with
 * ParamArchive::encode, and decoding them back with ParamArchive::decode. The layout the tests
 * build is a header naming the array class, a set count, a header naming the element class once,
 * and then each set's texts as length-prefixed byte strings with a two-byte marker between sets.
 * Further cases pin the three length forms for texts and the long count form. They also require
 * decode to return no value, with a reason when one is asked for, for every truncated or altered
 * file.
 */
#include <QTest>

#include "store/param_archive.h"

using tarn::app::ParamArchive;
using tarn::app::SettingParam;

namespace {

// Builds a set of twelve texts: the name at index 0, the decimal text of base + i at indexes 1 to
// 10, and "1" at index 11, so makeSet("Lab", 200) holds "201" to "210".
SettingParam makeSet(const QByteArray& name, int base) {
    SettingParam::Texts t;
    t[0] = name;
    for (int i = 1; i < 11; ++i) t[i] = QByteArray::number(base + i);
    t[11] = "1";
    return SettingParam(t);
}

// A short text as the archive stores it: one length byte, then the bytes.
QByteArray shortText(const QByteArray& s) {
    // Only right for sizes below 255, the one-byte length form; the texts makeSet gives stay far
    // below that.
    QByteArray out(1, char(s.size()));
    return out + s;
}

QByteArray threeSetFile() {
    return ParamArchive::encode({makeSet("Indoor", 100), makeSet("Lab", 200), makeSet("Night", 300)});
}

}  // namespace

class ParamArchiveTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void threeSetsAreWrittenByteForByte() {
        // The same three sets that threeSetFile encodes: the element class header comes only
        // before the first set, and the bytes 03 80 stand before each later set in its place.
        QByteArray expected = QByteArray::fromHex("ffff00000800") + "CObArray" + QByteArray::fromHex("0300");
        expected += QByteArray::fromHex("ffff00000d00") + "CSettingParam";
        const SettingParam indoor = makeSet("Indoor", 100), lab = makeSet("Lab", 200), night = makeSet("Night", 300);
        for (const auto& t : indoor.texts()) expected += shortText(t);
        expected += QByteArray::fromHex("0380");
        for (const auto& t : lab.texts()) expected += shortText(t);
        expected += QByteArray::fromHex("0380");
        for (const auto& t : night.texts()) expected += shortText(t);
        // Compared as spaced hex so that a failure shows which byte differs.
        QCOMPARE(threeSetFile().toHex(' '), expected.toHex(' '));

        // Decodes the hand-built bytes, not encode's output, so decode is checked against the
        // layout itself.
        const auto back = ParamArchive::decode(expected);
        QVERIFY(back.has_value());
        QCOMPARE(back->size(), size_t{3});
        QCOMPARE((*back)[0], makeSet("Indoor", 100));
        QCOMPARE((*back)[2].name(), QStringLiteral("Night"));
        // 205 is 200 + 5, so Exposure reads the text at index 5 of makeSet's loop.
        QCOMPARE((*back)[1].number(SettingParam::Exposure), 205LL);
    }

    void emptyListIsHeaderAndZeroCount() {
        const QByteArray bytes = ParamArchive::encode({});
        // With no sets, no element class header is written and the count 0 ends the file.
        QCOMPARE(bytes, QByteArray::fromHex("ffff00000800") + "CObArray" + QByteArray::fromHex("0000"));
        QVERIFY(ParamArchive::decode(bytes).value().empty());
    }

    void textLengthForms_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("prefix");
        // 254 fits the one-byte form. From 255 the byte 0xFF escapes to a 16-bit length, low byte
        // first, so 65533 is FD FF. From 65534 the 16-bit value FFFF escapes again to a 32-bit
        // length.
        QTest::newRow("254: one byte") << 254 << QByteArray::fromHex("fe");
        QTest::newRow("255: 0xFF + 16 bits") << 255 << QByteArray::fromHex("ffff00");
        QTest::newRow("65533: 0xFF + 16 bits") << 65533 << QByteArray::fromHex("fffdff");
        QTest::newRow("65534: 0xFF 0xFFFF + 32 bits") << 65534 << QByteArray::fromHex("fffffffeff0000");
        QTest::newRow("70000: 0xFF 0xFFFF + 32 bits") << 70000 << QByteArray::fromHex("ffffff70110100");
    }
    void textLengthForms() {
        QFETCH(int, length);
        QFETCH(QByteArray, prefix);
        const QByteArray name(length, 'n');
        const QByteArray bytes = ParamArchive::encode({makeSet(name, 0)});
        // 16 is 6 header bytes, 8 for "CObArray" and 2 for the count; 19 is 6 header bytes and 13
        // for "CSettingParam".
        constexpr int kFirstText = 16 + 19;  // array header and count, element class header
        QCOMPARE(bytes.mid(kFirstText, prefix.size()).toHex(), prefix.toHex());
        QCOMPARE(bytes.mid(kFirstText + prefix.size(), length), name);
        const auto back = ParamArchive::decode(bytes);
        QVERIFY(back.has_value());
        QCOMPARE(back->front().text(SettingParam::Name).size(), length);
    }

    void largeCountUsesTheLongForm() {
        // With 0xFFFF sets, the count at offset 14, after the 6 header bytes and the 8-byte class
        // name, must be written in the long form shown, and the same number of sets must decode
        // back.
        const std::vector<SettingParam> sets(0xFFFF, makeSet("x", 0));
        const QByteArray bytes = ParamArchive::encode(sets);
        QCOMPARE(bytes.mid(14, 6).toHex(), QByteArray("ffffffff0000"));
        QCOMPARE(ParamArchive::decode(bytes).value().size(), sets.size());
    }

    void everyTruncationIsRefused() {
        const QByteArray good = threeSetFile();
        // Every proper prefix, from the empty file up to one byte short, must fail and fill in a
        // reason; n is printed when it does not.
        for (qsizetype n = 0; n < good.size(); ++n) {
            QString why;
            QVERIFY2(!ParamArchive::decode(good.left(n), &why).has_value(), qPrintable(QString::number(n)));
            QVERIFY(!why.isEmpty());
        }
    }

    void foreignFormsAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = threeSetFile();
        // Offsets follow the layout: bytes 6 to 13 are the array class name, 22 to 34 the element
        // class name, and 35 the first text's length byte.
        QByteArray wrongArray = good;
        wrongArray.replace(6, 8, "CPtrList");
        QByteArray wrongElement = good;
        wrongElement.replace(22, 13, "CSettingPara_");
        QByteArray wrongRef = good;
        // The search starts at 35 so that the match is the marker before the second set, not bytes
        // inside the headers.
        const qsizetype ref = wrongRef.indexOf(QByteArray::fromHex("0380"), 35);
        wrongRef[ref] = char(0x04);
        QByteArray schema = good;
        schema[2] = char(1);
        // The first text's one-byte length is swapped for the three bytes the "wide-character
        // text" row must see refused.
        QByteArray wide = good.left(35) + QByteArray::fromHex("fffeff") + good.mid(36);
        QByteArray hugeCount = QByteArray::fromHex("ffff00000800") + "CObArray" + QByteArray::fromHex("ffffffffffff");
        QByteArray hugeText = good.left(35) + QByteArray::fromHex("ffffffffffff7f");
        QTest::newRow("other array class") << wrongArray;
        QTest::newRow("other element class") << wrongElement;
        QTest::newRow("other class index") << wrongRef;
        QTest::newRow("class schema 1") << schema;
        QTest::newRow("wide-character text") << wide;
        QTest::newRow("count beyond the file") << hugeCount;
        QTest::newRow("text beyond the file") << hugeText;
        QTest::newRow("not an archive") << QByteArray("[Sunlight]\nredgain=31\n");
        // Extra bytes after the last set, whether one byte or a whole second archive, are refused,
        // so decode must end exactly at the file's end.
        QTest::newRow("one byte after the last set") << good + QByteArray(1, '\0');
        QTest::newRow("a second archive appended") << good + good;
    }
    void foreignFormsAreRefused() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!ParamArchive::decode(bytes).has_value());
    }
};

QTEST_GUILESS_MAIN(ParamArchiveTest)
#include "param_archive_test.moc"
