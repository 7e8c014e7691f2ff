#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/window_kinds.h"

namespace tarn::app {

class CommandTable;
class DocumentTemplate;
class LanguageSwitch;
class MainFrame;
class SingleInstance;

// The application object: start-up in its fixed order, the window kinds,
// the application's own commands, and exit. One per process; the
// QApplication is created before it.
class CamApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString sysfsRoot = QStringLiteral("/sys");
        // Empty: LanguageSwitch::defaultDirs().
        QStringList translationDirs;
        // The in-process simulator serves the camera: no host check.
        bool simulated = false;
        // "&Connect" as soon as the event loop runs.
        bool connectAtStart = false;
        // The window each document template opens (the program sets them in main.cpp).
        WindowKinds windowKinds;
    };

    explicit CamApp(Options options);
    CamApp() : CamApp(Options{}) {}
    ~CamApp() override;

    // The whole run: initialise application, initialise instance, run, exit
    // instance. Returns the process exit code.
    int start(const QStringList& arguments);

    // Folders and "Default.ini". False (after string 61452) ends the program.
    bool initApplication();
    // Single instance (false, silently, if another runs), settings names,
    // window kinds, main frame, language.
    bool initInstance(const QStringList& arguments = {});
    // Host-controller check, then the event loop.
    int run();
    // Releases the instance lock and stores the language choice.
    int exitInstance(int code);

    bool hostControllerCheck() const;
    static bool createFolderIfMissing(const QString& path);

    const QString& moduleFolder() const { return moduleFolder_; }
    const QString& settingsFolder() const { return settingsFolder_; }
    const QString& defaultsFilePath() const { return defaultsFile_; }
    QString paramFilePath() const;
    // "Capture", "Continuous", unused, "Filter", "Snap Window".
    std::array<int32_t, 5>& imageCounters() { return imageCounters_; }
    int32_t& pasteCounter() { return pasteCounter_; }
    int languageChoice() const;

    MainFrame* mainFrame() const { return frame_.get(); }
    DocumentTemplate* findTemplate(int id) const;
    // Template whose document name (second field) is name.
    DocumentTemplate* findTemplate(const QString& documentName) const;
    CommandTable& commands() { return *commands_; }

    // The filter of the open-file dialog, in Qt's form.
    static QString imageFilter();

private:
    void buildCommands();
    void openImageFile();
    // Version, library version, licence, and the camera's serial when one is open.
    void showAbout();
    void closeAllImages(bool save);

    Options options_;
    std::array<int32_t, 5> imageCounters_{};
    QString moduleFolder_;
    QString settingsFolder_;
    QString defaultsFile_;
    int32_t pasteCounter_ = 0;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<LanguageSwitch> language_;
    bool languageLoaded_ = false;
    std::vector<std::unique_ptr<DocumentTemplate>> templates_;
    CommandTable* commands_;
    std::unique_ptr<MainFrame> frame_;
};

}  // namespace tarn::app
