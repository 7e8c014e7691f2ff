#pragma once
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QAction;
class QMenu;

namespace tarn::app {

// One window kind's commands: id -> action, handler, enable rule, check rule.
// Rules are evaluated by update(), which runs before an attached menu shows
// and after every command the table runs.
class CommandTable : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    using Rule = std::function<bool()>;

    // context: the translation context of the texts given to add().
    CommandTable(const char* context, QObject* parent);

    // text is untranslated; it is translated now and on retranslate().
    // A command without handler is shown disabled.
    QAction* add(int id, const char* text, Handler handler = {}, Rule enabled = {}, Rule checked = {});
    // Replaces the handler and rules of an existing id (a later window kind
    // fills in what it owns). False for an unknown id.
    bool setHandler(int id, Handler handler, Rule enabled = {}, Rule checked = {});

    // The command's string: the status-bar prompt, a line break, the tool
    // tip (untranslated, translated now and on retranslate()).
    bool setPrompt(int id, const char* prompt);

    QAction* action(int id) const;
    bool contains(int id) const { return entries_.count(id) != 0; }
    bool isEnabled(int id) const;
    bool isChecked(int id) const;

    // Runs the handler if the command exists and is enabled now; true if it ran.
    bool run(int id);
    void update();
    void retranslate();
    // update() before the menu shows.
    void attach(QMenu* menu);

Q_SIGNALS:
    void commandRan(int id);

private:
    struct Entry {
        QAction* action = nullptr;
        const char* text = nullptr;
        const char* prompt = nullptr;
        Handler handler;
        Rule enabled;
        Rule checked;
    };
    void apply(Entry& e);
    void applyTexts(Entry& e);

    const char* context_;
    std::map<int, Entry> entries_;
};

}  // namespace tarn::app
