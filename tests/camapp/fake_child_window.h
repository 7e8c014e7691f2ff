/*
 * Answers the child-window interface with recorders the tests read back: each result text is
 * appended to shown, each full-screen exit increments a counter, and commands come from whatever
 * table the test assigns. Starting live calls onStartLive only when one is set.
 */
#pragma once
// Stands in for the live-video and image windows inside the main frame.
#include <QStringList>

#include <QWidget>
#include <functional>

#include "shell/child_window.h"
#include "shell/command_table.h"

class FakeChildWindow : public QWidget, public tarn::app::ChildWindow {
public:
    explicit FakeChildWindow(int templateId) : templateId_(templateId) {}
    int templateId() const override { return templateId_; }
    void showResultText(const QString& text) override { shown << text; }
    void leaveFullScreen() override { ++leftFullScreen; }
    tarn::app::CommandTable* commands() override { return table; }
    void startLive() override {
        if (onStartLive) onStartLive();
    }

    QStringList shown;
    int leftFullScreen = 0;
    tarn::app::CommandTable* table = nullptr;
    std::function<void()> onStartLive;

private:
    int templateId_;
};
