/*
 * Maps the numbered ids of StringTable to source texts kept in one table. QT_TRANSLATE_NOOP only
 * marks each text for extraction under the "StringTable" context without translating it. text()
 * translates at call time, while english() returns the stored text untouched. Both return an empty
 * string for an id not in the table. The %1 and %2 placeholders are left for callers to fill with
 * arg().
 */
#include "shell/string_table.h"

#include <QCoreApplication>

namespace tarn::app {

namespace {

struct Entry {
    int id;
    const char* text;
};

// Searched front to back, so if an id were listed twice its first entry would win.
constexpr Entry kStrings[] = {
    {StringTable::SocketsFailed, QT_TRANSLATE_NOOP("StringTable", "Windows sockets initialization failed.")},
    {StringTable::AppTitle, QT_TRANSLATE_NOOP("StringTable", "ORVEL ZAD Camera")},
    {StringTable::Capture, QT_TRANSLATE_NOOP("StringTable", "Capture")},
    {StringTable::VideoWindow, QT_TRANSLATE_NOOP("StringTable", "Video Window")},
    {StringTable::Filter, QT_TRANSLATE_NOOP("StringTable", "Filter")},
    {StringTable::Continuous, QT_TRANSLATE_NOOP("StringTable", "Continuous")},
    {StringTable::NoUsb2,
     QT_TRANSLATE_NOOP("StringTable", "Your MainBoard Doesnt Support the USB2.0, Sorry, you cant run the Program.")},
    {StringTable::FolderFailed,
     QT_TRANSLATE_NOOP("StringTable", "Fail to Create the Directory,sorry,the program will shut down.")},
    {StringTable::MainTitle, QT_TRANSLATE_NOOP("StringTable", "ORVEL ZAD Camera")},
    {StringTable::SnapWindow, QT_TRANSLATE_NOOP("StringTable", "Snap Window")},
    {StringTable::SaveParam, QT_TRANSLATE_NOOP("StringTable", "Save Param")},
    {StringTable::DeleteSetting, QT_TRANSLATE_NOOP("StringTable", "Do You Want to Delete the Setting ?")},
    {StringTable::GiveName, QT_TRANSLATE_NOOP("StringTable", "Pleast give the setting a name.")},
    {StringTable::IntegerRange, QT_TRANSLATE_NOOP("StringTable", "Please enter an integer between %1 and %2.")},
    {StringTable::TooManyChars, QT_TRANSLATE_NOOP("StringTable", "Please enter no more than %1 characters.")},
};

const char* find(int id) {
    for (const auto& e : kStrings)
        if (e.id == id) return e.text;
    // Null signals an unknown id; both public functions turn it into an empty QString.
    return nullptr;
}

}  // namespace

QString StringTable::text(int id) {
    const char* s = find(id);
    // Translated on each call, so a language switched at run time shows in texts fetched
    // afterwards; the context must match the one given to QT_TRANSLATE_NOOP.
    return s ? QCoreApplication::translate("StringTable", s) : QString();
}

QString StringTable::english(int id) {
    const char* s = find(id);
    // fromLatin1 reads the stored bytes as Latin-1 without consulting any translator.
    return s ? QString::fromLatin1(s) : QString();
}

}  // namespace tarn::app
