/*
 * Exercises named sets of capture settings kept in a file called Param. SaveNameDialog adds sets
 * to a ParamSetModel that a combo box shows, DeleteSetting removes them, and ParamSetList loads
 * and saves the file. Messages and yes/no answers go through a RecordingSink, so each test reads
 * what the user would have been told. Each test works in its own QTemporaryDir and checks files
 * byte for byte or by decoding them with ParamArchive. Damaged, unreadable and missing Param files
 * are covered, as is applying a stored set or a named preset to the capture settings.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "recording_sink.h"
#include "settings/delete_setting.h"
#include "settings/name_exist_dialog.h"
#include "settings/save_name_dialog.h"
#include "store/defaults_file.h"
#include "store/param_archive.h"
#include "store/param_set_actions.h"
#include "store/param_set_list.h"
#include "store/param_set_model.h"

using namespace tarn::app;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Height 480 and width 640 come first in the record, then offsets 704 and 528, exposure 300 and
// gains 40, 20, 30; the preview size is 640 by 480. The expected file fields in
// savingTwiceWithOverwriteKeepsOneSet follow this order.
SaveNameDialog::Values liveValues() {
    const CapInfo cap{nullptr, 480, 640, 704, 528, 300, {40, 20, 30}, 0, 0, 0};
    return SaveNameDialog::valuesFrom(cap, 640, 480);
}

}  // namespace

class ParamSetsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savingTwiceWithOverwriteKeepsOneSet() {
        QTemporaryDir dir;
        RecordingSink sink;
        ParamSetModel sets(dir.filePath("Param"));
        const ParamSetList& list = sets.list();
        // add returns 0 on success; two sets exist before the dialog runs, so the new name lands
        // among others.
        QCOMPARE(sets.add(SettingParam({"Zulu", "1"}), false), 0);
        QCOMPARE(sets.add(SettingParam({"Alpha", "1"}), false), 0);
        QComboBox box;
        box.setModel(&sets);
        int asked = 0;
        // The first round adds Indoor; the second finds the name taken and asks the overwrite
        // question, which answers yes.
        for (int round = 0; round < 2; ++round) {
            SaveNameDialog dlg(liveValues(), sets, &box);
            dlg.setOverwriteQuestion([&] {
                ++asked;
                return true;
            });
            dlg.nameEdit()->setText("Indoor");
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        QCOMPARE(asked, 1);
        QVERIFY(sink.texts.isEmpty());
        // The list keeps the order the sets were added in, while the combo box shows them sorted
        // by name, with the saved set current.
        QCOMPARE(list.names(), (QStringList{"Zulu", "Alpha", "Indoor"}));
        QStringList items;
        for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
        QCOMPARE(items, (QStringList{"Alpha", "Indoor", "Zulu"}));
        QCOMPARE(box.currentText(), QStringLiteral("Indoor"));

        const auto onDisk = ParamArchive::decode(readFile(list.path()));
        QVERIFY(onDisk.has_value());
        QCOMPARE(onDisk->size(), size_t{3});
        const SettingParam& set = onDisk->back();
        const QList<QByteArray> expected{"Indoor", "480", "640", "704", "528", "300",
                                         "40",     "20",  "30",  "640", "480", "1"};
        // Every field of the set on disk matches the live values, in order, with the name first.
        for (int i = 0; i < SettingParam::FieldCount; ++i) QCOMPARE(set.text(SettingParam::Field(i)), expected[i]);
    }

    void declinedOverwriteKeepsTheDialogOpenAndTheListAsItWas() {
        QTemporaryDir dir;
        RecordingSink sink;
        ParamSetModel sets(dir.filePath("Param"));
        const ParamSetList& list = sets.list();
        QComboBox box;
        box.setModel(&sets);
        {
            SaveNameDialog first(liveValues(), sets, &box);
            first.nameEdit()->setText("Indoor");
            first.accept();
        }
        const QByteArray before = readFile(list.path());
        SaveNameDialog dlg(liveValues(), sets, &box);
        dlg.setOverwriteQuestion([] { return false; });
        dlg.nameEdit()->setText("Indoor");
        // A result of -1 set beforehand shows whether accept closed the dialog; it stays -1 when
        // the save did not go ahead.
        dlg.setResult(-1);
        dlg.accept();
        QCOMPARE(dlg.result(), -1);
        QCOMPARE(box.count(), 1);
        QCOMPARE(list.sets().size(), size_t{1});
        // Declining leaves the file byte for byte as it was.
        QCOMPARE(readFile(list.path()), before);
    }

    void dialogChecksRefuseBadInput_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("field");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("message");
        // Each row breaks one rule: a name of 1 to 20 characters, gains 0 to 64, exposure 1 to
        // 10000, y offset 0 to 1536, preview width 1 to 2048. A field of -1 leaves the live values
        // alone.
        QTest::newRow("empty name") << "" << -1 << 0LL << "Pleast give the setting a name.";
        QTest::newRow("21 characters") << QString(21, 'a') << -1 << 0LL << "Please enter no more than 20 characters.";
        QTest::newRow("red gain 65") << "ok" << int(SaveNameDialog::RedGain) << 65LL
                                     << "Please enter an integer between 0 and 64.";
        QTest::newRow("exposure 0") << "ok" << int(SaveNameDialog::Exposure) << 0LL
                                    << "Please enter an integer between 1 and 10000.";
        QTest::newRow("y offset 1537") << "ok" << int(SaveNameDialog::YOffset) << 1537LL
                                       << "Please enter an integer between 0 and 1536.";
        QTest::newRow("preview width 0") << "ok" << int(SaveNameDialog::PreviewW) << 0LL
                                         << "Please enter an integer between 1 and 2048.";
    }
    void dialogChecksRefuseBadInput() {
        QFETCH(QString, name);
        QFETCH(int, field);
        QFETCH(qlonglong, value);
        QFETCH(QString, message);
        QTemporaryDir dir;
        RecordingSink sink;
        ParamSetModel sets(dir.filePath("Param"));
        const ParamSetList& list = sets.list();
        QComboBox box;
        box.setModel(&sets);
        auto values = liveValues();
        if (field >= 0) values[field] = value;
        SaveNameDialog dlg(values, sets, &box);
        dlg.nameEdit()->setText(name);
        dlg.setResult(-1);
        dlg.accept();
        QCOMPARE(dlg.result(), -1);
        // Exactly one message, the one for the broken rule, and nothing reaches the list, the box
        // or the disk.
        QCOMPARE(sink.texts, QStringList{message});
        QVERIFY(list.sets().empty());
        QCOMPARE(box.count(), 0);
        QVERIFY(!QFile::exists(list.path()));
    }

    void failedWriteIsReportedAndTheDialogStays() {
        QTemporaryDir dir;
        RecordingSink sink;
        // The folder does not exist, so writing Param fails.
        ParamSetModel sets(dir.filePath("missing-folder/Param"));
        const ParamSetList& list = sets.list();
        QComboBox box;
        box.setModel(&sets);
        SaveNameDialog dlg(liveValues(), sets, &box);
        dlg.nameEdit()->setText("Indoor");
        dlg.setResult(-1);
        dlg.accept();
        QCOMPARE(dlg.result(), -1);
        QCOMPARE(sink.texts, QStringList{"Error writing file.code:3"});
        QCOMPARE(sink.captions, QStringList{"Error"});
        // The set stays in the list and the box even though the file was not written, and the
        // dialog remains open.
        QCOMPARE(list.names(), QStringList{"Indoor"});
        QCOMPARE(box.count(), 1);
    }

    void nameExistDialogText() {
        NameExistDialog dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Name Exist"));
        QCOMPARE(dlg.text(), QStringLiteral("The Name has Exist,\n Would u want to overwrite it?"));
    }

    void deleteAsksThenRemovesTheLastSetOfThatName() {
        QTemporaryDir dir;
        RecordingSink sink;
        {
            ParamSetList list(dir.filePath("Param"));
            // The second text is the height, used below to tell the two Lab sets apart.
            SettingParam::Texts a{"Lab", "1"}, b{"Night", "2"}, c{"Lab", "3"};
            list.append(SettingParam(a));
            list.append(SettingParam(b));
            list.append(SettingParam(c));
            QCOMPARE(list.save(), 0);
        }
        ParamSetModel sets(dir.filePath("Param"));
        const ParamSetList& list = sets.list();
        QCOMPARE(sets.load(), ParamSetList::LoadResult::Loaded);
        QComboBox box;
        box.setModel(&sets);
        QCOMPARE(box.count(), 3);
        box.setCurrentIndex(1);  // the second "Lab" row: the last set of that name goes

        sink.answers = {false};
        // A no answer returns false and keeps all three sets; the question ends with the set's
        // name.
        QVERIFY(!DeleteSetting::run(sets, &box, nullptr));
        QCOMPARE(sink.questions, QStringList{"Do You Want to Delete the Setting ?Lab"});
        QCOMPARE(list.sets().size(), size_t{3});

        sink.answers = {true};
        // A yes removes the Lab added last, the one with height 3, and writes the file.
        QVERIFY(DeleteSetting::run(sets, &box, nullptr));
        QCOMPARE(box.count(), 2);
        QCOMPARE(box.itemText(0), QStringLiteral("Lab"));
        QCOMPARE(box.itemText(1), QStringLiteral("Night"));
        // Nothing else was applied, so nothing shows as chosen.
        QCOMPARE(box.currentIndex(), -1);
        // Reading the file afresh shows that the deletion was saved.
        ParamSetList reread(list.path());
        QCOMPARE(reread.load(), ParamSetList::LoadResult::Loaded);
        QCOMPARE(reread.names(), (QStringList{"Lab", "Night"}));
        QCOMPARE(reread.sets()[0].text(SettingParam::Height), QByteArray("1"));  // the first Lab stays
    }

    void unreadableParamIsKeptAsideAndReportedOnce() {
        QTemporaryDir dir;
        RecordingSink sink;
        const QString path = dir.filePath("Param");
        // A valid archive with its last three bytes cut off cannot be decoded.
        const QByteArray damaged = ParamArchive::encode({SettingParam({"Precious", "1"})}).chopped(3);
        writeFile(path, damaged);

        ParamSetList list(path);
        // The damaged file is moved to keptAsidePath with its bytes unchanged, the list starts
        // empty, and the message names where the file went.
        QCOMPARE(list.load(), ParamSetList::LoadResult::KeptAside);
        QVERIFY(list.sets().empty());
        QVERIFY(list.loadMessage().contains(list.keptAsidePath()));
        QCOMPARE(readFile(list.keptAsidePath()), damaged);

        // A new set goes into a fresh file; the damaged one is untouched.
        list.append(SettingParam({"Fresh", "2"}));
        QCOMPARE(list.save(), 0);
        QCOMPARE(readFile(list.keptAsidePath()), damaged);

        // The fresh file loads with no message, and only one kept-aside copy exists.
        ParamSetList again(path);
        QCOMPARE(again.load(), ParamSetList::LoadResult::Loaded);
        QCOMPARE(again.names(), QStringList{"Fresh"});
        QVERIFY(again.loadMessage().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList({"Param.unreadable-*"}).size(), 1);
    }

    // A "Param" that is there but cannot be read may hold the user's sets:
    // it is reported and never replaced by the next save.
    void paramThatCannotBeOpenedIsNeverSavedOver_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no read permission") << "unreadable";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link to nowhere") << "dangling";
    }
    void paramThatCannotBeOpenedIsNeverSavedOver() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("Param");
        const QByteArray precious = ParamArchive::encode({SettingParam({"Precious", "1"})});
        if (kind == "unreadable") {
            // Run as the superuser, the file would still be readable, so this row could not test
            // anything.
            if (geteuid() == 0) QSKIP("the superuser reads any file");
            writeFile(path, precious);
            // With write permission only, Param exists but cannot be read.
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QFile::link(dir.filePath("gone"), path));
        }
        ParamSetModel sets(path);
        // Load reports the problem in loadMessage and leaves the list empty.
        sets.load();
        QVERIFY(sets.list().sets().empty());
        QVERIFY2(sets.list().loadMessage().contains("no setting will be saved over it"),
                 qPrintable(sets.list().loadMessage()));
        // add refuses with 5 and leaves the path as it was.
        QCOMPARE(sets.add(SettingParam({"Fresh", "2"}), false), 5);
        if (kind == "unreadable") {
            // Read permission is given back only to compare the bytes.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QCOMPARE(readFile(path), precious);
        } else if (kind == "folder") {
            QVERIFY(QFileInfo(path).isDir());
        } else {
            QVERIFY(QFileInfo(path).isSymLink());
            QVERIFY(!QFile::exists(dir.filePath("gone")));
        }
    }

    void missingParamIsAnEmptyListWithoutMessage() {
        QTemporaryDir dir;
        RecordingSink sink;
        ParamSetList list(dir.filePath("Param"));
        // A missing file is not an error: the list is empty and there is no message.
        QCOMPARE(list.load(), ParamSetList::LoadResult::Missing);
        QVERIFY(list.sets().empty());
        QVERIFY(list.loadMessage().isEmpty());
    }

    void applyingASetAndAPreset() {
        QTemporaryDir dir;
        ParamSetList list(dir.filePath("Param"));
        // Twelve texts in file order: the name, height 1024, width 1280, offsets 8 and 16,
        // exposure 700, three gain texts, preview 320 by 256, and one more field.
        list.append(SettingParam({"Lab", "1024", "1280", "8", "16", "700", "300", "x", "-1", "320", "256", "1"}));
        FrameSettings s;
        s.cap.Control = 0x18;
        QVERIFY(!ParamSetActions::applySet(list, "lab", s));  // names match exactly
        QVERIFY(ParamSetActions::applySet(list, "Lab", s));
        QCOMPARE(s.cap.Height, 1024u);
        QCOMPARE(s.cap.Width, 1280u);
        QCOMPARE(s.cap.HorizontalOffset, 8u);
        QCOMPARE(s.cap.VerticalOffset, 16u);
        QCOMPARE(s.cap.Exposure, 700u);
        QCOMPARE(int(s.cap.Gain[0]), 44);   // low 8 bits of 300
        QCOMPARE(int(s.cap.Gain[1]), 0);    // not a number
        QCOMPARE(int(s.cap.Gain[2]), 255);  // -1
        QCOMPARE(s.previewW, 320);
        QCOMPARE(s.previewH, 256);
        // Control is not one of the set's fields, so 0x18 survives applying the set.
        QCOMPARE(int(s.cap.Control), 0x18);

        DefaultsFile defaults(dir.filePath("Default.ini"));
        // Writes the preset list into Default.ini so applyPreset has presets to read.
        QVERIFY(defaults.writePresets());
        ParamSetActions::applyPreset(defaults, "Fluorescent", s.cap);
        QCOMPARE(int(s.cap.Gain[0]), 54);
        QCOMPARE(int(s.cap.Gain[1]), 28);
        QCOMPARE(int(s.cap.Gain[2]), 39);
        ParamSetActions::applyPreset(defaults, "No Such Lamp", s.cap);
        // An unknown preset name zeroes all three gains rather than leaving Fluorescent's values
        // in place.
        QCOMPARE(int(s.cap.Gain[0]) + int(s.cap.Gain[1]) + int(s.cap.Gain[2]), 0);
    }
};

QTEST_MAIN(ParamSetsTest)
#include "param_sets_test.moc"
