#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace tarn::app {

// Where the application's message boxes go. The default shows modal boxes;
// tests install a sink that records the texts instead.
class MessageSink {
public:
    virtual ~MessageSink() = default;

    // A box with an OK button. An empty caption means the application title.
    virtual void inform(QWidget* parent, const QString& text, const QString& caption = {});
    // Something went wrong: a box with the warning icon, `text` in plain
    // words and `detail` (a library's own text) behind "Show Details".
    virtual void warn(QWidget* parent, const QString& text, const QString& detail = {});
    // Yes/No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& text, const QString& caption = {});
    enum class Answer { Yes, No, Cancel };
    // Yes/No/Cancel ("Save changes to %1?").
    virtual Answer askYesNoCancel(QWidget* parent, const QString& text, const QString& caption = {});
    // OK/Cancel; true for OK.
    virtual bool askOkCancel(QWidget* parent, const QString& text, const QString& caption = {});
    // A save-file dialog that asks before replacing a file; empty when
    // cancelled. `chosenFilter` receives the filter the user left selected.
    virtual QString saveFileName(QWidget* parent, const QString& proposed, const QString& filter,
                                 QString* chosenFilter = nullptr);
    // `completed` is the save dialog's `chosen` name with a suffix added. The
    // dialog asked only about replacing `chosen`, so replacing an existing
    // `completed` is asked here. `completed`, or empty when the user says No.
    QString confirmCompletedName(QWidget* parent, const QString& chosen, const QString& completed);
    // A dialog's wrong entry: the message, then the field focused (its text
    // selected when it is an edit), ready for another try. Always false.
    bool refuseEntry(QWidget* dialog, QWidget* field, const QString& text);

    // One entry of a list (the first preselected); its index, or -1 when
    // cancelled.
    virtual int chooseItem(QWidget* parent, const QString& text, const QStringList& items, const QString& caption = {});

    static MessageSink& current();
    // nullptr restores the default boxes. The sink must outlive its use.
    static void install(MessageSink* sink);
};

}  // namespace tarn::app
