#pragma once
#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <array>

#include <cstdint>
#include <vector>

#include "store/settings_paths.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QShortcut;

namespace tarn::app {

class CameraSession;
class ChildWindow;
class DeviceWatch;
class CommandTable;
class DocumentTemplate;
class LanguageSwitch;

// The multiple-document main window: the MDI area, menu 128, the menu bar
// of the active child, full screen and the language. It owns the camera
// session and hands it to the windows it opens.
class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit MainFrame(LanguageSwitch& language, QWidget* parent = nullptr);
    ~MainFrame() override;

    // Window creation: the camera session's buffers, then section
    // "ScanInfo". False (after a message) when the buffers cannot be had.
    bool create();
    // Window destruction: stops a recording (the session's aboutToShutDown),
    // writes "ScanInfo", stops and releases the camera, frees the buffers. Once.
    void shutdown();
    // The placement the user left the window in; false when none is stored.
    bool restorePlacement();

    void setTemplates(QList<DocumentTemplate*> templates) { templates_ = std::move(templates); }
    DocumentTemplate* findTemplate(int id) const;
    void setAppCommands(CommandTable* table);
    // The application's own commands (Open, the close-alls), for child menus.
    CommandTable* appCommands() const { return appCommands_; }
    // Title counters of new image windows: "Capture", "Continuous", unused,
    // "Filter", "Snap Window"; and the paste counter. The application's when
    // it gives them, otherwise the frame's own.
    void useCounters(std::array<int32_t, 5>& image, int32_t& paste) {
        imageCounters_ = &image;
        pasteCounter_ = &paste;
    }
    std::array<int32_t, 5>& imageCounters() { return *imageCounters_; }
    int32_t& pasteCounter() { return *pasteCounter_; }

    // The camera, its settings and switches: every window and dialog acts
    // on the camera through this. With several cameras, the one of the
    // active live window (else the first).
    CameraSession& camera();
    // The session a live window being built now takes: the camera "&Connect"
    // just opened, else the first.
    CameraSession& sessionForNewWindow() { return pending_ ? *pending_ : *camera_; }
    // Every camera session: the first, then those of further live windows.
    QList<CameraSession*> sessions() const;
    // The live window whose handlers the frame's capture and settings
    // commands hold.
    QObject* frameCommandsOwner() const { return frameCommandsOwner_; }
    void setFrameCommandsOwner(QObject* owner) { frameCommandsOwner_ = owner; }
    // Attached cameras that nobody holds, as last counted.
    int freeCameraCount() const { return freeCameras_; }
    // Counts the free cameras again and updates "&Connect".
    void refreshCameras();
    // The frame's own status text (cameras plugged in and out); empty
    // while it has none.
    QString statusText() const;
    // The "Settings" folder with "Default.ini" and "Param".
    const SettingsPaths& settingsPaths() const { return paths_; }
    void setSettingsPaths(SettingsPaths paths) { paths_ = std::move(paths); }

    bool fullScreenOn() const { return fullScreen_; }
    void toggleFullScreen();
    void applyLanguage(int choice);

    // ---- Commands ----
    CommandTable& commands() { return *commands_; }
    // The active child's table, then the frame's, then the application's.
    bool runCommand(int id);
    void updateCommands();

    // ---- Child windows ----
    QMdiArea* mdiArea() const { return mdi_; }
    QMdiSubWindow* addChild(QWidget* widget);
    // "&Tile" (true) or "&Cascade" from any window's menu: every window an
    // ordinary framed sub-window, the active one staying active.
    void arrangeWindows(bool tile);
    // The open windows at the end of a "Window" menu, the active one ticked
    // (for the menu's aboutToShow).
    void fillWindowList(QMenu* menu);
    ChildWindow* activeChild() const;
    QWidget* activeChildWidget() const;

Q_SIGNALS:
    void fullScreenChanged(bool on);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildCommands();
    void rebuildMenuBar();
    void cascade();
    void retranslate();
    void showResult(const QString& text);
    void connectCamera();
    // The serial "&Connect" opens: the only free one, or the one chosen from
    // the list (last used first). Empty when there is none or none was chosen.
    bool chooseCamera(QString& serial);
    CameraSession* addSession();
    // The library's camera events: a camera held goes away or comes back
    // in its live window; any other one only changes "&Connect".
    void watchDevices();
    // The sessions holding the camera with this serial.
    QList<CameraSession*> sessionsOf(const QString& serial) const;
    void showStatus(const QString& text);
    // Puts serial first in the list of cameras used.
    void rememberCamera(const QString& serial);
    void fillFileMenu();
    void fillRecentFiles();
    void openRecentFile(int index);
    void watchSession(CameraSession* session);
    // The first session is busy while connected or shown by a live window.
    bool firstSessionBusy() const;
    // Once per frame: the store refuses to be written.
    void warnStoreNotWritable();

    LanguageSwitch& language_;
    CameraSession* camera_;
    // Sessions of further live windows; each goes with its window.
    QList<CameraSession*> more_;
    CameraSession* pending_ = nullptr;
    QObject* frameCommandsOwner_ = nullptr;
    // A further session goes when its window does (not after the frame).
    QList<QMetaObject::Connection> windowLinks_;
    int freeCameras_ = 0;
    // Serials of the cameras used, the last first.
    QStringList recentCameras_;
    DeviceWatch* devices_;
    SettingsPaths paths_ = SettingsPaths::standard();
    bool fullScreen_ = false;
    bool shutDown_ = false;
    bool storeWarned_ = false;
    QByteArray savedGeometry_;
    Qt::WindowStates savedState_;

    QMdiArea* mdi_;
    CommandTable* commands_;
    CommandTable* appCommands_ = nullptr;
    std::array<int32_t, 5> ownImageCounters_{};
    int32_t ownPasteCounter_ = 0;
    std::array<int32_t, 5>* imageCounters_ = &ownImageCounters_;
    int32_t* pasteCounter_ = &ownPasteCounter_;
    QMenu* fileMenu_;
    QMenu* cameraMenu_;
    QMenu* languageMenu_;
    QMenu* helpMenu_;  // last in every window kind's menu bar
    QShortcut* leaveFullScreen_;
    QList<DocumentTemplate*> templates_;
};

}  // namespace tarn::app
