#pragma once
#include <QList>
#include <QString>

class QMenu;

namespace tarn::app {

class CameraSession;
class CommandTable;

// What the main frame asks of the window inside an MDI sub-window (the
// live-video window, image windows). Implemented next to QWidget by the
// widget that the sub-window holds.
class ChildWindow {
public:
    virtual ~ChildWindow() = default;

    // Document template id: 132 live video, 133 image.
    virtual int templateId() const = 0;
    // The menus the menu bar shows while this window is active.
    virtual QList<QMenu*> menus() const { return {}; }
    // Consulted before the main frame's own table; its rules win.
    virtual CommandTable* commands() { return nullptr; }
    // The camera a live window shows; nullptr for other kinds.
    virtual CameraSession* cameraSession() const { return nullptr; }
    // "&Connect" opened this window: start its live picture.
    virtual void startLive() {}
    // A menu prompt (status tip) of the menu bar, for status pane 0.
    virtual void showPrompt(const QString&) {}
    // Status pane 2 of the live-video window ("R:%d, G:%d, B:%d, E:%d").
    virtual void showResultText(const QString&) {}
    // The main frame left full-screen mode while this window is active.
    virtual void leaveFullScreen() {}
    // "Save All and Close": save if modified (the window asks). True to go on.
    virtual bool saveModified() { return true; }
    // The document's name when it holds changes not saved, else empty.
    virtual QString unsavedChanges() const { return {}; }
    // The next close discards unsaved changes without asking.
    virtual void forgetChanges() {}
};

}  // namespace tarn::app
