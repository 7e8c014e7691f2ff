/*
 * Default message sink: each method wraps a Qt modal dialog (message box, input dialog or file
 * dialog) and turns the button pressed into a plain return value. Every box with a caption
 * parameter replaces an empty caption with the translated application title. current() returns a
 * file-local default sink until install() points it at another. confirmCompletedName and
 * refuseEntry call the virtual askYesNo and inform, so a recording sink that overrides those also
 * sees their texts.
 */
#include "shell/message_sink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "shell/string_table.h"

namespace tarn::app {

namespace {
MessageSink gDefault;
// A pointer so install() can repoint it; it starts on gDefault, so current() never dereferences
// null.
MessageSink* gCurrent = &gDefault;

// Each box title goes through here: an empty caption becomes the translated application title, and
// any other caption stays as given.
QString captionOr(const QString& caption) {
    return caption.isEmpty() ? StringTable::text(StringTable::AppTitle) : caption;
}
}  // namespace

void MessageSink::inform(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox::information(parent, captionOr(caption), text, QMessageBox::Ok);
}

void MessageSink::warn(QWidget* parent, const QString& text, const QString& detail) {
    // warn has no caption parameter, so its title is always the application title; the detail pane
    // is added only when detail text is given.
    QMessageBox box(QMessageBox::Warning, captionOr({}), text, QMessageBox::Ok, parent);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

int MessageSink::chooseItem(QWidget* parent, const QString& text, const QStringList& items, const QString& caption) {
    bool ok = false;
    // Index 0 preselects the first item, and false keeps the user to the listed entries. indexOf
    // maps the chosen text back to a position; with duplicate texts the first match wins, e.g.
    // choosing the third item of {A, B, A} gives 0.
    const QString chosen = QInputDialog::getItem(parent, captionOr(caption), text, items, 0, false, &ok);
    return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

bool MessageSink::askYesNo(QWidget* parent, const QString& text, const QString& caption) {
    return QMessageBox::question(parent, captionOr(caption), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

MessageSink::Answer MessageSink::askYesNoCancel(QWidget* parent, const QString& text, const QString& caption) {
    switch (QMessageBox::question(parent, captionOr(caption), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        // Cancel and any other result count as Cancel.
        default:
            return Answer::Cancel;
    }
}

bool MessageSink::askOkCancel(QWidget* parent, const QString& text, const QString& caption) {
    return QMessageBox::question(parent, captionOr(caption), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

QString MessageSink::saveFileName(QWidget* parent, const QString& proposed, const QString& filter,
                                  QString* chosenFilter) {
    // QFileDialog asks before replacing an existing file.
    return QFileDialog::getSaveFileName(parent, QString(), proposed, filter, chosenFilter);
}

QString MessageSink::confirmCompletedName(QWidget* parent, const QString& chosen, const QString& completed) {
    // No extra question when the suffix changed nothing (the save dialog already asked) or no file
    // of the completed name exists; e.g. "scan" completed to "scan.png" asks only if scan.png is
    // already there.
    if (completed == chosen || !QFileInfo::exists(completed)) return completed;
    const QString question =
        QCoreApplication::translate("MessageSink", "%1 already exists.\nDo you want to replace it?")
            .arg(QDir::toNativeSeparators(completed));
    // The empty string tells the caller the save was declined.
    return askYesNo(parent, question) ? completed : QString();
}

bool MessageSink::refuseEntry(QWidget* dialog, QWidget* field, const QString& text) {
    inform(dialog, text);
    field->setFocus();
    // Only line edits get their text selected; other fields just take focus.
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    return false;
}

MessageSink& MessageSink::current() { return *gCurrent; }

// Null falls back to the built-in default instead of leaving current() pointing nowhere.
void MessageSink::install(MessageSink* sink) { gCurrent = sink ? sink : &gDefault; }

}  // namespace tarn::app
