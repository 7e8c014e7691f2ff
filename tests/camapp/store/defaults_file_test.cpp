/*
 * Tests DefaultsFile, which holds red, green and blue gain presets in an INI-style file.
 * writePresets creates the four preset sections, or rewrites them into an existing file while
 * keeping the user's other keys, sections and comments. Section names match case-insensitively,
 * and names that are not UTF-8 read back byte for byte. A file that cannot be read as text is
 * moved aside, with a message naming where it went, before fresh presets are written. writeFile
 * and readFile let each test set up and inspect the raw bytes directly.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "store/defaults_file.h"

using tarn::app::DefaultsFile;

namespace {
// Truncate makes the file hold exactly the given bytes.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}
// A missing file reads as an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class DefaultsFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshFileHoldsTheFourPresets() {
        QTemporaryDir dir;
        DefaultsFile d(dir.filePath("Default.ini"));
        QVERIFY(d.writePresets());
        // Presets come out in this fixed order in a fresh file.
        QCOMPARE(d.sectionNames(), (QStringList{"Sunlight", "Fluorescent", "Incandescent", "Cloudy"}));
        const struct {
            const char* section;
            const char* r;
            const char* g;
            const char* b;
        } expected[] = {{"Sunlight", "31", "23", "39"},
                        {"Fluorescent", "54", "28", "39"},
                        {"Incandescent", "31", "27", "49"},
                        {"Cloudy", "49", "28", "38"}};
        for (const auto& e : expected) {
            QCOMPARE(d.readText(e.section, "redgain"), QString(e.r));
            QCOMPARE(d.readText(e.section, "greengain"), QString(e.g));
            QCOMPARE(d.readText(e.section, "bluegain"), QString(e.b));
        }
        // On disk the keys are lowercase, as in redgain=31.
        QVERIFY(readFile(d.path()).contains("redgain=31"));
    }

    void rewriteRestoresPresetsAndKeepsTheUsersWork() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Default.ini");
        writeFile(path,
                  "; my camera\n"
                  "[sunlight]\n"
                  "REDGAIN=40\n"
                  "note=keep me\n"
                  "\n"
                  "; lab lamp, measured in May\n"
                  "[Lab Lamp]\n"
                  "redgain=12\n"
                  "greengain=13\n"
                  "bluegain=14\n");
        // The user's REDGAIN=40 under [sunlight] must become 31, while note and the Lab Lamp
        // section stay.
        DefaultsFile d(path);
        QVERIFY(d.writePresets());

        // Case-insensitive: the user's "sunlight" is the preset, not a second section.
        QCOMPARE(d.readText("Sunlight", "redgain"), QStringLiteral("31"));
        QCOMPARE(d.readText("SUNLIGHT", "note"), QStringLiteral("keep me"));
        // Existing sections keep their spelling and order; only the missing presets are appended
        // after them.
        QCOMPARE(d.sectionNames(), (QStringList{"sunlight", "Lab Lamp", "Fluorescent", "Incandescent", "Cloudy"}));
        QVERIFY(d.sectionExists("lab lamp"));
        QCOMPARE(d.readText("Lab Lamp", "bluegain"), QStringLiteral("14"));
        const QByteArray text = readFile(path);
        QVERIFY(text.contains("; lab lamp, measured in May"));
        QVERIFY(text.contains("; my camera"));
        // Counts Sunlight's rewritten line, in whichever case it was kept, plus Incandescent's
        // redgain=31.
        QCOMPARE(text.count("redgain=31") + text.count("REDGAIN=31"), 2);  // Sunlight and Incandescent
    }

    void missingThingsReadEmpty() {
        QTemporaryDir dir;
        DefaultsFile absent(dir.filePath("none.ini"));
        // A missing file gives no sections, no matches and empty values.
        QVERIFY(absent.sectionNames().isEmpty());
        QVERIFY(!absent.sectionExists("Sunlight"));
        QCOMPARE(absent.readText("Sunlight", "redgain"), QString());

        writeFile(dir.filePath("d.ini"), "[Empty]\n[Full]\nredgain=5\n");
        DefaultsFile d(dir.filePath("d.ini"));
        // A section with no keys does not count as existing.
        QVERIFY(!d.sectionExists("Empty"));  // no keys: the profile read returns nothing
        QVERIFY(d.sectionExists("Full"));
        QCOMPARE(d.readText("Full", "greengain"), QString());
        // A missing key reads as an empty string and leaves lastResult at 0.
        QCOMPARE(d.lastResult(), 0);
    }

    // Names in another code page read back byte for byte and find their values.
    void sectionNamesThatAreNotUtf8() {
        QTemporaryDir dir;
        const QString path = dir.filePath("d.ini");
        writeFile(path, QByteArray("[Caf\xe9]\nredgain=10\ngreengain=20\nbluegain=30\n"
                                   "[\xc8\xd5\xb9\xe2]\nredgain=11\ngreengain=21\nbluegain=31\n"
                                   "[Gr\xc3\xbcn]\nredgain=12\ngreengain=22\nbluegain=32\n"));
        DefaultsFile d(path);
        const QStringList names = d.sectionNames();
        QCOMPARE(names.size(), 3);
        // The first name is decoded as Latin-1 and the third as UTF-8, so each name is decoded on
        // its own.
        QCOMPARE(names[0], QString::fromLatin1("Caf\xe9"));
        QCOMPARE(names[2], QString::fromUtf8("Gr\xc3\xbcn"));
        // Each name, passed back as read, finds its own values: 10 + i and 30 + i.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(d.sectionExists(names[i]));
            QCOMPARE(d.readText(names[i], "redgain"), QString::number(10 + i));
            QCOMPARE(d.readText(names[i], "bluegain"), QString::number(30 + i));
        }
    }

    // A file the profile functions could not read as text keeps the user's
    // sections aside instead of being replaced.
    void fileThatIsNotTextIsKeptAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray utf16;
        // Follows each byte with a zero byte, giving UTF-16 little-endian text; the byte-order
        // mark goes in front below.
        for (const char c : QByteArray("[Mine]\r\nredgain=7\r\n")) utf16 += QByteArray(1, c) + QByteArray(1, '\0');
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe", 2) + utf16;
        // The explicit length of 16 keeps the embedded zero bytes that would otherwise end the
        // literal.
        QTest::newRow("binary") << QByteArray(
            "\x7f"
            "ELF\x02\x01\x01\0\0\0[Mine]",
            16);
        // kMaxBytes filler after a valid section pushes the file past the limit, even though it
        // starts as good text.
        QTest::newRow("larger than the limit")
            << QByteArray("[Mine]\nredgain=7\n") + QByteArray(DefaultsFile::kMaxBytes, ';');
    }
    void fileThatIsNotTextIsKeptAside() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("Default.ini");
        writeFile(path, bytes);
        DefaultsFile d(path);
        // The original bytes are kept unchanged at keptAsidePath, and the message names that path.
        QVERIFY(d.writePresets());
        QVERIFY(!d.keptAsidePath().isEmpty());
        QVERIFY(d.keptAsideMessage().contains(d.keptAsidePath()));
        QFile kept(d.keptAsidePath());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        QCOMPARE(d.sectionNames(), (QStringList{"Sunlight", "Fluorescent", "Incandescent", "Cloudy"}));
        QCOMPARE(d.readText("Sunlight", "redgain"), QStringLiteral("31"));

        // The next start finds a good file and says nothing.
        DefaultsFile next(path);
        QVERIFY(next.writePresets());
        QVERIFY(next.keptAsidePath().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DefaultsFileTest)
#include "defaults_file_test.moc"
