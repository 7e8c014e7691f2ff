/*
 * Keeps a map from command id to a QAction with its handler, enable rule and check rule, and keeps
 * each action's enabled, ticked and text state in step with them. add(), setHandler() and
 * setPrompt() push their change onto the action at once. run() is the path from a triggered action
 * to its handler: it re-checks the enable rule, calls the handler, re-evaluates every entry
 * through update(), then emits commandRan. retranslate() re-reads every text and prompt under the
 * stored context.
 */
#include "shell/command_table.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace tarn::app {

CommandTable::CommandTable(const char* context, QObject* parent) : QObject(parent), context_(context) {}

QAction* CommandTable::add(int id, const char* text, Handler handler, Rule enabled, Rule checked) {
    Entry e;
    // Parented to the table, so the action lives as long as the table does.
    e.action = new QAction(this);
    e.action->setData(id);
    e.text = text;
    e.handler = std::move(handler);
    e.enabled = std::move(enabled);
    e.checked = std::move(checked);
    // Only commands given a check rule get a tick, e.g. Auto Exposure but not Exit.
    e.action->setCheckable(static_cast<bool>(e.checked));
    e.action->setText(QCoreApplication::translate(context_, text));
    // The connection carries the id, not the handler, so a later setHandler() takes effect without
    // reconnecting, and every trigger re-checks the rule in run().
    connect(e.action, &QAction::triggered, this, [this, id] { run(id); });
    // Adding an id again replaces its whole entry, including the action that action() returns.
    auto [it, inserted] = entries_.insert_or_assign(id, std::move(e));
    // The moved-into map entry is used, because e is empty after the move.
    apply(it->second);
    return it->second.action;
}

bool CommandTable::setHandler(int id, Handler handler, Rule enabled, Rule checked) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    it->second.handler = std::move(handler);
    it->second.enabled = std::move(enabled);
    it->second.checked = std::move(checked);
    it->second.action->setCheckable(static_cast<bool>(it->second.checked));
    apply(it->second);
    return true;
}

bool CommandTable::setPrompt(int id, const char* prompt) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    // Only the pointer is kept and it is translated again on retranslate(), so it must stay valid
    // as long as the table.
    it->second.prompt = prompt;
    applyTexts(it->second);
    return true;
}

void CommandTable::applyTexts(Entry& e) {
    e.action->setText(QCoreApplication::translate(context_, e.text));
    if (!e.prompt) return;
    const QString both = QCoreApplication::translate(context_, e.prompt);
    // "Change gains...\nControl Panel" gives the status tip "Change gains..." and the tool tip
    // "Control Panel"; without a line break the tool tip is empty.
    e.action->setStatusTip(both.section(QLatin1Char('\n'), 0, 0));
    e.action->setToolTip(both.section(QLatin1Char('\n'), 1, 1));
}

QAction* CommandTable::action(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.action;
}

bool CommandTable::isEnabled(int id) const {
    auto it = entries_.find(id);
    // No handler means disabled whatever the rule says; no rule means enabled.
    if (it == entries_.end() || !it->second.handler) return false;
    return !it->second.enabled || it->second.enabled();
}

bool CommandTable::isChecked(int id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second.checked && it->second.checked();
}

bool CommandTable::run(int id) {
    if (!isEnabled(id)) return false;
    // Copy: the handler may replace itself or close the window that owns us.
    Handler h = entries_.at(id).handler;
    h();
    // The handler may have changed what any rule reads, so every entry is re-evaluated.
    update();
    Q_EMIT commandRan(id);
    return true;
}

void CommandTable::apply(Entry& e) {
    e.action->setEnabled(e.handler && (!e.enabled || e.enabled()));
    if (e.checked) e.action->setChecked(e.checked());
}

void CommandTable::update() {
    for (auto& [id, e] : entries_) apply(e);
}

void CommandTable::retranslate() {
    for (auto& [id, e] : entries_) applyTexts(e);
}

// Rules are evaluated lazily, just before the menu opens, rather than on every state change.
void CommandTable::attach(QMenu* menu) { connect(menu, &QMenu::aboutToShow, this, &CommandTable::update); }

}  // namespace tarn::app
