/*
 * Runs the program's start-up, its application commands and its shutdown. The constructor fills
 * the command table. start then calls initApplication, initInstance, run and exitInstance in that
 * order. initApplication creates the per-user settings folder and writes the preset defaults file.
 * initInstance takes the single-instance lock, builds the three document templates, creates and
 * shows the main frame, and applies the stored language choice. run checks the host controller and
 * enters the event loop under a signal handler. exitInstance releases the frame and the lock, then
 * writes the language back, but only if it was read.
 */
#include "shell/cam_app.h"

#include "shell/app_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/host_controller_check.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "shell/message_sink.h"
#include "shell/signal_exit.h"
#include "shell/single_instance.h"
#include "shell/string_table.h"
#include "store/defaults_file.h"
#include "store/scan_info_store.h"

#include <QStandardPaths>

#include "camera/camera_session.h"

namespace tarn::app {

namespace {

QString tx(const char* s) { return QCoreApplication::translate("CamApp", s); }

}  // namespace

CamApp::CamApp(Options options) : options_(std::move(options)), commands_(new CommandTable("CamApp", this)) {
    QCoreApplication::setOrganizationName(QStringLiteral("Quillon Osprey Camera"));
    QCoreApplication::setApplicationName(StringTable::english(StringTable::AppTitle));
    // The window icon is set only when the application object is a QApplication. A plain
    // QCoreApplication gets no icon.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setWindowIcon(AppIcon::icon());
    language_ = std::make_unique<LanguageSwitch>(options_.translationDirs.isEmpty() ? LanguageSwitch::defaultDirs()
                                                                                    : options_.translationDirs);
    buildCommands();
}

CamApp::~CamApp() { frame_.reset(); }

int CamApp::start(const QStringList& arguments) {
    // A failure to create the settings folder ends the run with code 1, before any lock is taken.
    if (!initApplication()) return 1;
    if (!initInstance(arguments)) {
        // Another instance ends silently and successfully.
        const bool second = !instance_;
        exitInstance(0);
        // instance_ is null only when the lock was not acquired, which means another instance
        // runs, so the result is 0. If the lock was taken but the frame failed, the result is 1.
        // exitInstance still runs, but it writes nothing because the language was never read.
        return second ? 0 : 1;
    }
    return exitInstance(run());
}

// The result is true if the path is already a directory or mkpath creates it. A file of that name
// fails both tests.
bool CamApp::createFolderIfMissing(const QString& path) { return QFileInfo(path).isDir() || QDir().mkpath(path); }

bool CamApp::initApplication() {
    imageCounters_.fill(0);
    moduleFolder_ = QCoreApplication::applicationDirPath();
    // The trailing slash lets callers append file names directly.
    if (!moduleFolder_.endsWith(QLatin1Char('/'))) moduleFolder_ += QLatin1Char('/');
    // The program folder is not writable here: the settings live per user.
    settingsFolder_ = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Settings");
    if (!createFolderIfMissing(settingsFolder_)) {
        MessageSink::current().inform(nullptr, StringTable::text(StringTable::FolderFailed));
        return false;
    }
    defaultsFile_ = settingsFolder_ + QStringLiteral("/Default.ini");
    DefaultsFile defaults(defaultsFile_);
    // A failed preset write is only logged. Start-up continues.
    if (!defaults.writePresets()) qWarning().noquote() << defaults.error();
    // A non-empty keptAsideMessage from DefaultsFile is shown to the user once.
    if (const QString aside = defaults.keptAsideMessage(); !aside.isEmpty())
        MessageSink::current().inform(nullptr, aside);
    return true;
}

bool CamApp::initInstance(const QStringList& arguments) {
    // The lock is named by the English main title, so it is the same whatever language is active.
    auto lock = std::make_unique<SingleInstance>(StringTable::english(StringTable::MainTitle));
    if (!lock->acquire()) {
        // The running one comes to the front instead.
        lock->askRunningToShow();
        return false;
    }
    // instance_ is set only here, on success. start relies on this to tell a second instance from
    // a failed start.
    instance_ = std::move(lock);

    // The list is cleared first, so calling initInstance again does not duplicate the templates.
    templates_.clear();
    // Each template text is a list of fields separated by newlines. findTemplate(QString) and
    // closeAllImages match on the second field.
    templates_.push_back(std::make_unique<DocumentTemplate>(
        cmd::VideoTemplate,
        QStringLiteral(
            "\nVideo\nVideo\nAvi File(*.avi)\n.avi\nREGISTRY FILE TYPE ID\nRegistry file type description")));
    templates_.push_back(std::make_unique<DocumentTemplate>(
        cmd::ImageTemplate, QStringLiteral("\nImage\nWorkSheet\nPicture File(*.bmp *.jpg *.tif *.ico *.png *.tga "
                                           "*.pcx\n.bmp\nRiVuzeDezuz\nRuVuda WorkSheet ")));
    templates_.push_back(std::make_unique<DocumentTemplate>(cmd::RawDataTemplate, QString()));
    // Each template's window factory comes from options_.windowKinds, looked up by the template's
    // id.
    for (const auto& t : templates_) t->setFactory(options_.windowKinds.find(t->id()));

    auto frame = std::make_unique<MainFrame>(*language_);
    // A frame that fails to create returns false while the lock is still held, so start returns 1.
    if (!frame->create()) return false;
    QList<DocumentTemplate*> list;
    for (const auto& t : templates_) list << t.get();
    frame->setTemplates(list);
    frame->setAppCommands(commands_);
    frame->useCounters(imageCounters_, pasteCounter_);
    frame->setSettingsPaths(SettingsPaths{settingsFolder_});
    frame_ = std::move(frame);
    // A second instance's request restores the frame: the minimised bit is cleared, and the frame
    // is shown, raised and activated. The null check covers requests that arrive after
    // exitInstance has reset frame_.
    instance_->listen([this] {
        if (!frame_) return;
        frame_->setWindowState(frame_->windowState() & ~Qt::WindowMinimized);
        frame_->show();
        frame_->raise();
        frame_->activateWindow();
    });

    // Files named on the command line are not opened; no window at start-up.
    Q_UNUSED(arguments);
    // If no placement can be restored, the frame opens maximised.
    if (frame_->restorePlacement())
        frame_->show();
    else
        frame_->showMaximized();

    int choice = LanguageSwitch::English;
    {
        // The store lives only inside this block, so it is closed before the language command
        // runs.
        ScanInfoStore store;
        choice = store.readInt("Language", LanguageSwitch::English);
    }
    // Marks that the choice was read, which is what allows exitInstance to write it back.
    languageLoaded_ = true;
    // Default and Chinese map to their own commands. English and any unknown stored value map to
    // the English command.
    const int command = choice == LanguageSwitch::Default   ? cmd::LanguageDefault
                        : choice == LanguageSwitch::Chinese ? cmd::LanguageChinese
                                                            : cmd::LanguageEnglish;
    frame_->commands().run(command);
    frame_->update();
    return true;
}

bool CamApp::hostControllerCheck() const {
    // A simulated camera, or a camera folder named in QN_CAMERA_DIR, skips the check.
    if (options_.simulated || qEnvironmentVariableIsSet("QN_CAMERA_DIR")) return true;
    return HostControllerCheck(options_.sysfsRoot).run(MessageSink::current());
}

int CamApp::run() {
    // On failure the event loop never starts, and 1 goes through exitInstance.
    if (!hostControllerCheck()) {
        MessageSink::current().inform(frame_.get(), StringTable::text(StringTable::NoUsb2));
        return 1;
    }
    // A zero timer fires once the event loop is running, which is after the frame has been shown.
    if (options_.connectAtStart) QTimer::singleShot(0, frame_.get(), [this] { frame_->runCommand(cmd::Connect); });
    // Ended by a signal: the same writes as a normal exit, without asking.
    SignalExit exitOnSignal([this](int) {
        if (frame_) frame_->shutdown();
        // Not quit(): that closes the windows first, and a picture with
        // changes would ask and keep the program running.
        QApplication::exit(0);
    });
    return QApplication::exec();
}

int CamApp::exitInstance(int code) {
    // The frame is released before the lock, so a new instance cannot take the lock while this
    // window still exists.
    frame_.reset();
    instance_.reset();
    // Only a run that read the choice writes it back: a second instance
    // must not reset the user's language.
    if (languageLoaded_) {
        ScanInfoStore store;
        // language_->choice() holds whatever language command ran last.
        store.writeInt("Language", language_->choice());
    }
    return code;
}

int CamApp::languageChoice() const { return language_->choice(); }

QString CamApp::paramFilePath() const { return settingsFolder_ + QStringLiteral("/Param"); }

// This is a linear search: it returns the first template with the id, or nullptr if there is none.
DocumentTemplate* CamApp::findTemplate(int id) const {
    for (const auto& t : templates_)
        if (t->id() == id) return t.get();
    return nullptr;
}

// This is a linear search: it returns the first template whose document name matches, or nullptr
// if there is none.
DocumentTemplate* CamApp::findTemplate(const QString& documentName) const {
    for (const auto& t : templates_)
        if (t->documentName() == documentName) return t.get();
    return nullptr;
}

// In Qt's filter format, entries are separated by ";;" and each entry's patterns are in
// parentheses. The last entry, "(*)", matches any file.
QString CamApp::imageFilter() {
    // Every picture first: a PNG or TIFF should not hide behind "Jpg File".
    return tx(QT_TRANSLATE_NOOP("CamApp", "All pictures")) +
           QStringLiteral(
               " (*.bmp *.jpg *.jpeg *.tif *.tiff *.ico *.gif *.png *.tga *.pcx *.wbmp *.jp2 *.j2k *.jpc *.j2c "
               "*.pgx *.pnm *.pgm *.ppm *.ras);;") +
           QStringLiteral(
               "Jpg File(*.JPG) (*.jpg);;Bmp File(*.BMP) (*.bmp);;Tif File(*.TIF) (*.tif);;Ico File(*.ICO) (*.ico);;"
               "Gif File(*.GIF) (*.gif);;Png File(*.PNG) (*.png);;Tga File(*.TGA) (*.tga);;Pcx File(*.PCX) (*.pcx);;"
               "All files (*.*) (*)");
}

void CamApp::buildCommands() {
    auto& t = *commands_;
    // Both open commands use this condition. It is true only when the image template exists and
    // canOpen allows it.
    auto imageKind = [this] {
        DocumentTemplate* t = findTemplate(cmd::ImageTemplate);
        return t && t->canOpen();
    };
    t.add(
        cmd::FileOpen, QT_TRANSLATE_NOOP("CamApp", "&Open...\tCtrl+O"), [this] { openImageFile(); }, imageKind);
    t.add(
        cmd::LoadImageForProcess, QT_TRANSLATE_NOOP("CamApp", "Load an Image for Process."),
        [this] {
            if (DocumentTemplate* image = findTemplate(cmd::ImageTemplate); image && frame_)
                image->openDocument(*frame_);
        },
        imageKind);
    // New is registered with an action that does nothing.
    t.add(cmd::FileNew, QT_TRANSLATE_NOOP("CamApp", "&New"), [] {});
    t.add(cmd::CloseAllImagesNoSave, QT_TRANSLATE_NOOP("CamApp", "&Not Save and Close All Image Window"),
          [this] { closeAllImages(false); });
    t.add(cmd::SaveAllAndCloseImages, QT_TRANSLATE_NOOP("CamApp", "Save All and Close &All Image Window"),
          [this] { closeAllImages(true); });
    t.add(cmd::About, QT_TRANSLATE_NOOP("CamApp", "&About"), [this] { showAbout(); });
    t.setPrompt(cmd::About, QT_TRANSLATE_NOOP("CamApp", "Show the program's version and licence.\nAbout"));
}

void CamApp::showAbout() {
    QString text = tx(QT_TRANSLATE_NOOP("CamApp",
                                        "ORVEL ZAD Camera\nVersion %1\nCamera library: libtarnapi %2\n\n"
                                        "Copyright 2026 Tarn project. All rights reserved: redistribution and "
                                        "use need the written permission of the copyright holder."))
                       .arg(QCoreApplication::applicationVersion(), CameraSession::libraryVersion());
    // The serial is added only for a connected camera that reports a non-empty serial.
    if (frame_ && frame_->camera().connected()) {
        if (const QString& serial = frame_->camera().serial(); !serial.isEmpty())
            text += QStringLiteral("\n\n") + tx(QT_TRANSLATE_NOOP("CamApp", "Camera serial: %1")).arg(serial);
    }
    MessageSink::current().inform(frame_.get(), text, tx(QT_TRANSLATE_NOOP("CamApp", "About ORVEL ZAD Camera")));
}

void CamApp::openImageFile() {
    const QString path = QFileDialog::getOpenFileName(frame_.get(), QString(), QString(), imageFilter());
    // A cancelled dialog gives an empty path and opens nothing.
    if (path.isEmpty() || !frame_) return;
    if (DocumentTemplate* image = findTemplate(cmd::ImageTemplate)) image->openDocument(*frame_, path);
}

void CamApp::closeAllImages(bool save) {
    // The image template is looked up by its document name "Image", not by its id.
    DocumentTemplate* image = findTemplate(QStringLiteral("Image"));
    if (!image || !frame_) return;
    // "Cancel" in a save question keeps every window open and ends the command.
    if (save && !image->saveAllModified(*frame_)) return;
    // Closing without saving still asks once before changes are dropped.
    if (const QStringList unsaved = image->unsavedDocuments(*frame_);
        !save && !unsaved.isEmpty() &&
        !MessageSink::current().askYesNo(frame_.get(),
                                         tx(QT_TRANSLATE_NOOP("CamApp",
                                                              "The changes to %1 have not been saved and will be lost. "
                                                              "Close all image windows without saving?"))
                                             .arg(unsaved.join(QStringLiteral(", ")))))
        return;
    // This point is reached only after every save succeeded, or after the user answered Yes to the
    // list of unsaved names (for example "a.bmp, b.png"). Answering No closes nothing.
    image->closeAllDocuments(*frame_);
}

}  // namespace tarn::app
