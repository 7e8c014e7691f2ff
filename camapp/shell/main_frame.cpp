/*
 * The main window: it owns the first CameraSession, a DeviceWatch, the MDI area and a CommandTable
 * of frame-wide commands, and builds the menu bar from its own menus or, when the active child
 * supplies menus, from the child's. A command id is looked up in the active child's table, then
 * the frame's, then the application table given to setAppCommands(); rules are refreshed in the
 * reverse order so the child's win. create() must follow construction to allocate buffers and load
 * stored settings; shutdown() saves placement, recent cameras and camera settings once, whether
 * reached from closeEvent() or the destructor.
 */
#include "shell/main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QtDebug>

#include <algorithm>
#include <new>
#include <utility>

#include "camera/camera_session.h"
#include "camera/device_watch.h"
#include "shell/child_window.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/message_sink.h"
#include "shell/string_table.h"
#include "store/recent_files.h"
#include "store/scan_info_store.h"

namespace tarn::app {

namespace {

// The same context as the literal in every QT_TRANSLATE_NOOP below, so the marked strings are
// found when translated at run time.
constexpr char kCtx[] = "MainFrame";
// Serials of the cameras used, the last first (for the "&Connect" choice).
constexpr char kRecentCameras[] = "RecentCameras";
// rememberCamera() drops serials beyond this count, oldest first.
constexpr int kRecentCamerasKept = 16;

// Translates a string marked with QT_TRANSLATE_NOOP under the frame's context.
QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

struct Accelerator {
    QKeyCombination keys;
    int id;
};

// Each key becomes a window-wide shortcut routed through runCommand(), so it reaches whichever
// table owns the id at that moment.
const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_A, cmd::FileSaveAs}, {Qt::CTRL | Qt::Key_C, cmd::EditCopy},
    {Qt::CTRL | Qt::Key_N, cmd::FileNew},    {Qt::CTRL | Qt::Key_O, cmd::FileOpen},
    {Qt::CTRL | Qt::Key_P, cmd::FilePrint},  {Qt::CTRL | Qt::Key_S, cmd::FileSave},
    {Qt::CTRL | Qt::Key_V, cmd::EditPaste},  {QKeyCombination(Qt::Key_F6), cmd::NextPane},
    {Qt::SHIFT | Qt::Key_F6, cmd::PrevPane}, {Qt::CTRL | Qt::Key_Y, cmd::EditRedo},
    {Qt::CTRL | Qt::Key_Z, cmd::EditUndo},   {Qt::CTRL | Qt::Key_Q, cmd::AppExit},
};

}  // namespace

MainFrame::MainFrame(LanguageSwitch& language, QWidget* parent)
    : QMainWindow(parent),
      language_(language),
      camera_(new CameraSession(this)),
      devices_(new DeviceWatch(this)),
      mdi_(new QMdiArea(this)),
      commands_(new CommandTable(kCtx, this)) {
    setCentralWidget(mdi_);
    mdi_->setBackground(Qt::darkGray);
    fileMenu_ = new QMenu(this);
    cameraMenu_ = new QMenu(this);
    languageMenu_ = new QMenu(this);
    helpMenu_ = new QMenu(this);
    // Must come before the menus are filled: they take their actions from the table by id.
    buildCommands();
    // Filled when the application's commands come (Open is theirs).
    connect(fileMenu_, &QMenu::aboutToShow, this, &MainFrame::fillRecentFiles);
    commands_->attach(fileMenu_);
    // No application table is set yet, so only the recent-file slots and Exit go in.
    fillFileMenu();
    cameraMenu_->addAction(commands_->action(cmd::Connect));
    languageMenu_->addAction(commands_->action(cmd::LanguageDefault));
    languageMenu_->addAction(commands_->action(cmd::LanguageEnglish));
    languageMenu_->addAction(commands_->action(cmd::LanguageChinese));
    commands_->attach(cameraMenu_);
    commands_->attach(languageMenu_);
    // After a frame command runs, all three tables are refreshed, not only the frame's own.
    connect(commands_, &CommandTable::commandRan, this, &MainFrame::updateCommands);
    watchSession(camera_);
    watchDevices();
    // A new active child changes both the menus and the session camera() returns, so the rules are
    // re-evaluated.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        rebuildMenuBar();
        updateCommands();
    });
    // Esc leaves full screen wherever the focus is (menus and bars are hidden then).
    leaveFullScreen_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Enabled only while full screen, so Esc reaches other widgets otherwise.
    leaveFullScreen_->setEnabled(false);
    connect(leaveFullScreen_, &QShortcut::activated, this, [this] {
        if (fullScreen_) toggleFullScreen();
    });
    mdi_->setFrameShape(QFrame::NoFrame);
    for (const auto& a : kAccelerators) {
        auto* sc = new QShortcut(QKeySequence(a.keys), this);
        const int id = a.id;
        connect(sc, &QShortcut::activated, this, [this, id] { runCommand(id); });
    }
    retranslate();
    rebuildMenuBar();
}

MainFrame::~MainFrame() {
    // The MDI area outlives this part of the object and reports its windows
    // going away; nothing of the frame may answer then.
    disconnect(mdi_, nullptr, this, nullptr);
    // Sessions may still signal while being torn down; their links to the frame are cut first.
    for (CameraSession* session : sessions()) disconnect(session, nullptr, this, nullptr);
    // These links would run a lambda capturing this when a video window is destroyed.
    for (const QMetaObject::Connection& link : std::as_const(windowLinks_)) disconnect(link);
    // Does nothing if closeEvent() already shut down.
    shutdown();
}

void MainFrame::buildCommands() {
    // Evaluated on whichever session camera() returns when the rule runs, i.e. the active
    // window's.
    auto live = [this] { return camera().live(); };
    auto& t = *commands_;
    // Enabled while the first session is unused, or while at least one camera is free for an extra
    // session; freeCameras_ is refreshed by refreshCameras().
    t.add(
        cmd::Connect, QT_TRANSLATE_NOOP("MainFrame", "&Connect"), [this] { connectCamera(); },
        [this] { return !firstSessionBusy() || freeCameras_ > 0; });
    // The language in use carries the tick.
    auto inUse = [this](int choice) { return [this, choice] { return language_.choice() == choice; }; };
    t.add(
        cmd::LanguageDefault, QT_TRANSLATE_NOOP("MainFrame", "&Default"),
        [this] { applyLanguage(LanguageSwitch::Default); }, {}, inUse(LanguageSwitch::Default));
    t.add(
        cmd::LanguageEnglish, QT_TRANSLATE_NOOP("MainFrame", "&English"),
        [this] { applyLanguage(LanguageSwitch::English); }, {}, inUse(LanguageSwitch::English));
    t.add(
        cmd::LanguageChinese, QT_TRANSLATE_NOOP("MainFrame", "&Chinese"),
        [this] { applyLanguage(LanguageSwitch::Chinese); }, {}, inUse(LanguageSwitch::Chinese));
    t.add(cmd::AppExit, QT_TRANSLATE_NOOP("MainFrame", "E&xit\tCtrl+Q"), [this] { close(); });
    // One command per slot: slot k opens entry k of the recent-file list, so the ids must be
    // contiguous from RecentFileFirst to RecentFileLast.
    for (int id = cmd::RecentFileFirst; id <= cmd::RecentFileLast; ++id)
        t.add(id, QT_TRANSLATE_NOOP("MainFrame", "Recent File"),
              [this, id] { openRecentFile(id - cmd::RecentFileFirst); });

    // Owned by the control panel, still capture and AVI windows: they fill in
    // the handlers; until then the commands are disabled.
    t.add(cmd::ControlPanel, QT_TRANSLATE_NOOP("MainFrame", "Control &Panel"), {}, live);
    t.add(cmd::FilterFrame, QT_TRANSLATE_NOOP("MainFrame", "F&ilter Frame"), {}, live);
    t.add(cmd::Frames, QT_TRANSLATE_NOOP("MainFrame", "&Frames"), {}, live);
    // Writes .mkv and .mp4 too: named for what it does.
    t.add(cmd::SaveToAvi, QT_TRANSLATE_NOOP("MainFrame", "&Record Video..."), {}, {},
          [this] { return camera().recording(); });
    // The white-point dialog replaces this handler with one that runs the
    // dialog first; the registration stays.
    t.add(cmd::SelectWhitePoint, QT_TRANSLATE_NOOP("MainFrame", "&Select White Point..."),
          [this] { camera().registerResultCallbacks(camera().settings().eTarget); });

    // Acts on the active session, is enabled only while it is live and ticked while balancing is
    // on.
    t.add(
        cmd::AutoWhiteBalance, QT_TRANSLATE_NOOP("MainFrame", "Auto &White Balance"),
        [this] { camera().toggleWhiteBalance(); }, live, [this] { return camera().whiteBalanceOn(); });
    t.add(
        cmd::AutoExposure, QT_TRANSLATE_NOOP("MainFrame", "&Auto Exposure"), [this] { camera().toggleExposure(); },
        live, [this] { return camera().exposureOn(); });
    // conAe 0 turns continuous exposure on, any other value turns it off; the tick follows conAe
    // != 0.
    t.add(
        cmd::AutoExposureContinuous, QT_TRANSLATE_NOOP("MainFrame", "Auto Exposure Continuous"),
        [this] { camera().setContinuousExposure(camera().settings().conAe == 0); }, {},
        [this] { return camera().settings().conAe != 0; });

    using F = CameraSession::Filter;
    // Five checkable toggles that differ only in id, text and filter, built in the loop below.
    const struct {
        int id;
        const char* text;
        F filter;
    } filters[] = {
        {cmd::SharpPreview, QT_TRANSLATE_NOOP("MainFrame", "&Sharp Preview"), F::Sharp},
        {cmd::MeanPreview, QT_TRANSLATE_NOOP("MainFrame", "&Mean Preview"), F::Mean},
        {cmd::BlurPreview, QT_TRANSLATE_NOOP("MainFrame", "&Blur Preview"), F::GaussBlur},
        {cmd::EdgeDetect, QT_TRANSLATE_NOOP("MainFrame", "&Edge Detect"), F::EdgeDetect},
        {cmd::EmbossPreview, QT_TRANSLATE_NOOP("MainFrame", "Emboss &Preview"), F::Emboss},
    };
    for (const auto& f : filters) {
        // Copied out so each handler and rule captures its own filter by value.
        const F filter = f.filter;
        t.add(
            f.id, f.text, [this, filter] { camera().toggleFilter(filter); }, {},
            [this, filter] { return camera().filterOn(filter); });
    }

    t.add(cmd::DetectNoise, QT_TRANSLATE_NOOP("MainFrame", "&Detect Noise"), [this] { camera().detectNoise(); });
    t.add(
        cmd::RemovalNoise, QT_TRANSLATE_NOOP("MainFrame", "&Removal Noise"),
        [this] {
            // False means there is no noise map yet, so the user is sent to Detect Noise first.
            if (!camera().toggleNoiseRemoval())
                MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("MainFrame", " Please Detect Noise First! ")));
        },
        {}, [this] { return camera().noiseRemovalOn() && camera().noiseDetected(); });
    t.add(cmd::FullScreen, QT_TRANSLATE_NOOP("MainFrame", "Full Screen"), [this] { toggleFullScreen(); });

    struct Prompt {
        int id;
        const char* text;
    };
    // String literals have static storage, so the pointers setPrompt() keeps stay valid for
    // retranslate(); each splits at the line break into status tip and tool tip.
    static const Prompt prompts[] = {
        {cmd::Connect, QT_TRANSLATE_NOOP("MainFrame", "Open the camera and its live video window.\nConnect")},
        {cmd::ControlPanel, QT_TRANSLATE_NOOP("MainFrame", "Change gains, exposure and offsets.\nControl Panel")},
        {cmd::AutoWhiteBalance, QT_TRANSLATE_NOOP("MainFrame", "Balance the white once.\nAuto White Balance")},
        {cmd::AutoExposure, QT_TRANSLATE_NOOP("MainFrame", "Bring the exposure to its target once.\nAuto Exposure")},
        {cmd::AutoExposureContinuous,
         QT_TRANSLATE_NOOP("MainFrame", "Keep the exposure on target every 200 seconds.\nAuto Exposure Continuous")},
        {cmd::FullScreen, QT_TRANSLATE_NOOP("MainFrame",
                                            "Show the live picture on the whole screen; Esc leaves.\n"
                                            "Full Screen")},
        {cmd::Frames, QT_TRANSLATE_NOOP("MainFrame", "Capture a number of frames.\nFrames")},
        {cmd::FilterFrame, QT_TRANSLATE_NOOP("MainFrame", "Average frames into one picture.\nFilter Frame")},
        {cmd::SaveToAvi,
         QT_TRANSLATE_NOOP("MainFrame",
                           "Record the live video into an AVI, MKV or MP4 file; again: stop.\nRecord Video")},
        {cmd::DetectNoise, QT_TRANSLATE_NOOP("MainFrame", "Find the noisy pixels in a dark frame.\nDetect Noise")},
        {cmd::RemovalNoise, QT_TRANSLATE_NOOP("MainFrame", "Repair the noisy pixels.\nRemoval Noise")},
    };
    for (const Prompt& p : prompts) t.setPrompt(p.id, p.text);
}

bool MainFrame::restorePlacement() {
    // The same names that shutdown() writes under.
    QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
    const QByteArray geometry = s.value(QStringLiteral("Layout/MainWindow")).toByteArray();
    // Qt brings a placement from another screen back onto this one.
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

bool MainFrame::create() {
    // Without frame buffers the frame is unusable: report and stop before loading settings.
    if (!camera_->allocate()) {
        MessageSink::current().inform(nullptr,
                                      tx(QT_TRANSLATE_NOOP("MainFrame", "Not enough memory for the frame buffers.")));
        return false;
    }
    ScanInfoStore store;
    camera_->load(store);
    // Stored as comma-separated serials, most recent first; empty parts are dropped.
    recentCameras_ = store.readText(kRecentCameras).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Checked at start so the user learns before making changes that would be lost.
    if (!store.writable()) warnStoreNotWritable();
    updateCommands();
    return true;
}

void MainFrame::warnStoreNotWritable() {
    // At most one warning per frame, whether from create() or shutdown().
    if (storeWarned_) return;
    storeWarned_ = true;
    MessageSink::current().inform(this,
                                  tx(QT_TRANSLATE_NOOP("MainFrame",
                                                       "The settings cannot be saved to %1. Changes made now will be "
                                                       "lost when the program ends."))
                                      .arg(QDir::toNativeSeparators(ScanInfoStore().fileName())));
}

void MainFrame::shutdown() {
    // Both closeEvent() and the destructor call this; only the first does the work.
    if (shutDown_) return;
    shutDown_ = true;
    // Stops plug notifications so no handler runs on sessions being shut down.
    disconnect(devices_, nullptr, this, nullptr);
    {
        QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
        // Full screen is no place to come back to.
        s.setValue(QStringLiteral("Layout/MainWindow"), fullScreen_ ? savedGeometry_ : saveGeometry());
    }
    {
        ScanInfoStore store;
        // An empty list is not written, so whatever list was stored stays.
        if (!recentCameras_.isEmpty()) store.writeText(kRecentCameras, recentCameras_.join(QLatin1Char(',')));
        if (!camera_->save(store)) warnStoreNotWritable();
    }
    // Each camera keeps its own settings; the first one's are the global ones.
    for (CameraSession* session : std::as_const(more_)) session->shutdown();
    // The first session shuts down last.
    camera_->shutdown();
}

// Every command rule and handler goes through this, so they act on the camera of the window in
// front, or on the first session.
CameraSession& MainFrame::camera() {
    if (ChildWindow* child = activeChild())
        if (CameraSession* session = child->cameraSession()) return *session;
    return *camera_;
}

// The first session is always at index 0.
QList<CameraSession*> MainFrame::sessions() const { return QList<CameraSession*>{camera_} + more_; }

void MainFrame::watchSession(CameraSession* session) {
    connect(session, &CameraSession::stateChanged, this, &MainFrame::updateCommands);
    connect(session, &CameraSession::settingsChanged, this, &MainFrame::updateCommands);
    // Results are shown only if they come from the active window's session; others are dropped.
    connect(session, &CameraSession::resultReady, this, [this, session](const QString& text) {
        if (&camera() == session) showResult(text);
    });
}

bool MainFrame::firstSessionBusy() const {
    // Busy also while disconnected if some window still shows it.
    if (camera_->connected()) return true;
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (auto* child = dynamic_cast<ChildWindow*>(sub->widget()); child && child->cameraSession() == camera_)
            return true;
    return false;
}

CameraSession* MainFrame::addSession() {
    auto* session = new CameraSession(this);
    // On allocation failure the session is deleted and nullptr returned; it is never added to
    // more_.
    if (!session->allocate()) {
        delete session;
        return nullptr;
    }
    ScanInfoStore store;
    // A new session starts from the stored settings, like the first one in create().
    session->load(store);
    more_ << session;
    watchSession(session);
    return session;
}

void MainFrame::refreshCameras() {
    // Cached for the Connect rule, which runs too often to enumerate cameras each time.
    freeCameras_ = static_cast<int>(CameraSession::freeCameras().size());
    updateCommands();
}

QList<CameraSession*> MainFrame::sessionsOf(const QString& serial) const {
    QList<CameraSession*> out;
    for (CameraSession* s : sessions())
        if (s->connected() && s->serial() == serial) out << s;
    return out;
}

void MainFrame::watchDevices() {
    connect(devices_, &DeviceWatch::arrived, this, [this](const QString& serial) {
        refreshCameras();
        // A camera held comes back through its own window.
        if (sessionsOf(serial).isEmpty())
            showStatus(tx(QT_TRANSLATE_NOOP("MainFrame", "Camera %1 plugged in: choose &Connect to show it"))
                           .remove(QLatin1Char('&'))
                           .arg(serial));
    });
    connect(devices_, &DeviceWatch::removed, this, [this](const QString& serial) {
        refreshCameras();
        if (sessionsOf(serial).isEmpty())
            showStatus(tx(QT_TRANSLATE_NOOP("MainFrame", "Camera %1 unplugged")).arg(serial));
    });
    connect(devices_, &DeviceWatch::lost, this, [this](const QString& serial) {
        // A lost camera marks its sessions away rather than closing them; back clears the mark.
        for (CameraSession* s : sessionsOf(serial)) s->setAway(true);
    });
    connect(devices_, &DeviceWatch::back, this, [this](const QString& serial) {
        for (CameraSession* s : sessionsOf(serial)) s->setAway(false);
    });
}

void MainFrame::showStatus(const QString& text) { statusBar()->showMessage(text); }

QString MainFrame::statusText() const {
    // statusBar() would create a bar; this only reads one that exists.
    auto* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    return bar ? bar->currentMessage() : QString();
}

bool MainFrame::chooseCamera(QString& serial) {
    QStringList free = CameraSession::freeCameras();
    // With one free camera no question is asked; with none, serial is empty and the session picks
    // on its own.
    if (free.size() <= 1) {
        serial = free.value(0);
        return true;
    }
    // The cameras used most recently come first.
    QStringList ordered;
    // E.g. free {B, C, A} and recent {A, D, B}: A and B move to ordered in recent order, D is
    // skipped, C follows, giving {A, B, C}.
    for (const QString& r : std::as_const(recentCameras_))
        if (free.removeAll(r) > 0) ordered << r;
    ordered += free;
    const int chosen = MessageSink::current().chooseItem(
        this, tx(QT_TRANSLATE_NOOP("MainFrame", "Several cameras are free. Which one do you want to connect?")),
        ordered, tx(QT_TRANSLATE_NOOP("MainFrame", "Choose a Camera")));
    // An index outside the list means the user cancelled.
    if (chosen < 0 || chosen >= ordered.size()) return false;
    serial = ordered[chosen];
    return true;
}

DocumentTemplate* MainFrame::findTemplate(int id) const {
    for (DocumentTemplate* t : templates_)
        if (t->id() == id) return t;
    return nullptr;
}

void MainFrame::setAppCommands(CommandTable* table) {
    appCommands_ = table;
    // The help menu is rebuilt from the new table and stays empty without one, so rebuildMenuBar()
    // leaves it out.
    helpMenu_->clear();
    if (!appCommands_) return;
    connect(appCommands_, &CommandTable::commandRan, this, &MainFrame::updateCommands);
    if (appCommands_->contains(cmd::About)) helpMenu_->addAction(appCommands_->action(cmd::About));
    appCommands_->attach(fileMenu_);
    // Refilled so that Open and its separator come first.
    fillFileMenu();
    rebuildMenuBar();
}

void MainFrame::connectCamera() {
    QString serial;
    if (!chooseCamera(serial)) return;
    // Decided before opening: the first session if unused, otherwise a new one.
    const bool second = firstSessionBusy();
    CameraSession* session = second ? addSession() : camera_;
    if (!session) {
        MessageSink::current().inform(this,
                                      tx(QT_TRANSLATE_NOOP("MainFrame", "Not enough memory for the frame buffers.")));
        return;
    }
    CameraSession& c = *session;
    // Skipped when no free camera serial was found.
    if (!serial.isEmpty()) c.chooseCamera(serial);
    if (!c.open("Kestrel")) {
        // Only an extra session is dropped on failure; the first one is kept for later tries.
        if (second) {
            more_.removeOne(session);
            delete session;
        }
        MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("MainFrame", "Can not open USB camera!")));
        refreshCameras();
        return;
    }
    rememberCamera(c.serial());
    c.pushCapInfo();
    DocumentTemplate* video = findTemplate(cmd::VideoTemplate);
    // Holds the session only while the video window is built, then is cleared.
    pending_ = session;
    QWidget* window = video ? video->openDocument(*this) : nullptr;
    pending_ = nullptr;
    if (second) {
        // The camera goes with the window that shows it.
        auto forget = [this, session] {
            // The guard makes forget run at most once, whichever path calls it.
            if (!more_.removeOne(session)) return;
            session->shutdown();
            session->deleteLater();
            refreshCameras();
        };
        if (window)
            windowLinks_ << connect(window, &QObject::destroyed, this, forget);
        else
            forget();
    }
    // Only a ChildWindow can start live video.
    if (auto* child = dynamic_cast<ChildWindow*>(window)) child->startLive();
    refreshCameras();
}

void MainFrame::fillFileMenu() {
    fileMenu_->clear();
    // Open and its separator appear only once an application table with FileOpen is set.
    if (QAction* open = appCommands_ ? appCommands_->action(cmd::FileOpen) : nullptr) {
        fileMenu_->addAction(open);
        fileMenu_->addSeparator();
    }
    for (int id = cmd::RecentFileFirst; id <= cmd::RecentFileLast; ++id) fileMenu_->addAction(commands_->action(id));
    fileMenu_->addSeparator();
    fileMenu_->addAction(commands_->action(cmd::AppExit));
}

void MainFrame::fillRecentFiles() {
    const QStringList files = RecentFiles::list();
    // E.g. two files: slots 0 and 1 read "&1 name" and "&2 name" and are enabled; the rest are
    // hidden.
    for (int i = 0; i <= cmd::RecentFileLast - cmd::RecentFileFirst; ++i) {
        QAction* a = commands_->action(cmd::RecentFileFirst + i);
        if (i < files.size())
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
        else
            a->setText(tx(QT_TRANSLATE_NOOP("MainFrame", "Recent File")));
        // Slot 0 stays visible, disabled, as "Recent File" when the list is empty.
        a->setVisible(i < files.size() || i == 0);
        a->setEnabled(i < files.size());
    }
}

void MainFrame::openRecentFile(int index) {
    const QStringList files = RecentFiles::list();
    DocumentTemplate* image = findTemplate(cmd::ImageTemplate);
    if (index >= files.size() || !image) return;
    // A file gone since leaves the list; one that failed to read says why.
    if (!image->openDocument(*this, files[index]) && !QFileInfo::exists(files[index]))
        RecentFiles::remove(files[index]);
}

void MainFrame::rememberCamera(const QString& serial) {
    if (serial.isEmpty()) return;
    // Moves the serial to the front without duplicates: {A, B, C} and B give {B, A, C}.
    recentCameras_.removeAll(serial);
    recentCameras_.prepend(serial);
    while (recentCameras_.size() > kRecentCamerasKept) recentCameras_.removeLast();
}
void MainFrame::toggleFullScreen() {
    fullScreen_ = !fullScreen_;
    leaveFullScreen_->setEnabled(fullScreen_);
    if (fullScreen_) {
        // Placement and state are saved before entering so leaving can restore them, and
        // shutdown() stores them rather than the full-screen geometry.
        savedGeometry_ = saveGeometry();
        savedState_ = windowState();
        menuBar()->hide();
        showFullScreen();
    } else {
        menuBar()->show();
        // The full-screen bit is cleared so the saved state cannot put the window back into full
        // screen.
        setWindowState(savedState_ & ~Qt::WindowFullScreen);
        restoreGeometry(savedGeometry_);
        show();
        // The first session's view is reset and the active child told, whichever session is shown.
        camera_->resetView();
        if (ChildWindow* child = activeChild()) child->leaveFullScreen();
    }
    Q_EMIT fullScreenChanged(fullScreen_);
}

void MainFrame::applyLanguage(int choice) {
    language_.apply(choice);
    // Menu titles and command texts are re-read from the translators just switched.
    retranslate();
}

bool MainFrame::runCommand(int id) {
    // The child's table is used only if it holds the id, so frame and application commands still
    // run while a child is active.
    if (ChildWindow* child = activeChild(); child && child->commands() && child->commands()->contains(id))
        return child->commands()->run(id);
    if (commands_->contains(id)) return commands_->run(id);
    // False when no table holds the id or the command is disabled.
    return appCommands_ && appCommands_->run(id);
}

void MainFrame::updateCommands() {
    commands_->update();
    if (appCommands_) appCommands_->update();
    // The active child's rules come last so they win for shared actions.
    if (ChildWindow* child = activeChild(); child && child->commands()) child->commands()->update();
}

QMdiSubWindow* MainFrame::addChild(QWidget* widget) {
    QMdiSubWindow* sub = mdi_->addSubWindow(widget);
    // Closing the sub-window deletes it and its widget.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    // Activating it before rebuilding lets the new child's menus and rules apply at once.
    mdi_->setActiveSubWindow(sub);
    rebuildMenuBar();
    updateCommands();
    return sub;
}

void MainFrame::arrangeWindows(bool tile) {
    QMdiSubWindow* active = mdi_->activeSubWindow();
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
        // Frameless sub-windows get their frame back so they can be arranged and moved.
        if (sub->windowFlags().testFlag(Qt::FramelessWindowHint))
            sub->setWindowFlags(sub->windowFlags() & ~Qt::FramelessWindowHint);
        // A maximised window would hide the others' frames and take the
        // main window's title and buttons.
        if (sub->isMaximized() || sub->isMinimized() || sub->isHidden()) sub->showNormal();
    }
    if (tile)
        mdi_->tileSubWindows();
    else
        cascade();
    // Arranging may change the active window; the one active before is restored.
    if (active) mdi_->setActiveSubWindow(active);
    rebuildMenuBar();
    updateCommands();
}

void MainFrame::cascade() {
    // Each window one title bar lower and to the right, all as large as that
    // leaves room for, so that every picture shows (the platform's cascade
    // leaves thin strips).
    const QList<QMdiSubWindow*> subs = mdi_->subWindowList(QMdiArea::StackingOrder);
    // The viewport's size: the area the windows must fit in.
    const QSize room = mdi_->viewport()->size();
    const int n = int(subs.size());
    if (n == 0) return;
    // One title bar plus 6 pixels per window.
    int step = subs.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, subs.front()) + 6;
    // Many windows step less, so that none shrinks below two thirds of the room.
    if (n > 1) step = std::min(step, std::max(4, room.height() / 3 / (n - 1)));
    // Room 800×600, 4 windows, step 26: width max(722, 533) = 722, height max(522, 400) = 522.
    const QSize size(std::max(room.width() - step * (n - 1), room.width() * 2 / 3),
                     std::max(room.height() - step * (n - 1), room.height() * 2 / 3));
    for (int i = 0; i < n; ++i) {
        subs[i]->setGeometry(QRect(QPoint(step * i, step * i), size));
        // Raising each in stacking order keeps the window that was on top on top.
        subs[i]->raise();
    }
}

void MainFrame::fillWindowList(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->property("windowList").toBool()) {
            menu->removeAction(a);
            // Deleted later, as the menu may still be using the action.
            a->deleteLater();
        }
    const QList<QMdiSubWindow*> subs = mdi_->subWindowList();
    if (subs.isEmpty()) return;
    QAction* separator = menu->addSeparator();
    separator->setProperty("windowList", true);
    QMdiSubWindow* active = mdi_->currentSubWindow();
    for (int i = 0; i < subs.size(); ++i) {
        QMdiSubWindow* sub = subs[i];
        QString title = sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
        // Doubled so a title's '&' shows as is rather than marking an access key.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine get their number as access key.
        QAction* a = menu->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title) : title);
        a->setProperty("windowList", true);
        a->setCheckable(true);
        a->setChecked(sub == active);
        // QPointer makes the entry do nothing once its window is gone.
        connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (sub) mdi_->setActiveSubWindow(sub);
        });
    }
}

QWidget* MainFrame::activeChildWidget() const {
    QMdiSubWindow* sub = mdi_->currentSubWindow();
    return sub ? sub->widget() : nullptr;
}

ChildWindow* MainFrame::activeChild() const { return dynamic_cast<ChildWindow*>(activeChildWidget()); }

void MainFrame::rebuildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->clear();
    // A child with menus replaces the File and camera menus.
    const QList<QMenu*> menus = activeChild() ? activeChild()->menus() : QList<QMenu*>{};
    if (menus.isEmpty()) {
        if (!fileMenu_->isEmpty()) bar->addMenu(fileMenu_);
        bar->addMenu(cameraMenu_);
    } else {
        for (QMenu* m : menus) bar->addMenu(m);
    }
    // The language can be changed whatever window is active.
    bar->addMenu(languageMenu_);
    // Shown only once an application table with About is set.
    if (!helpMenu_->isEmpty()) bar->addMenu(helpMenu_);
}

void MainFrame::retranslate() {
    fileMenu_->setTitle(tx(QT_TRANSLATE_NOOP("MainFrame", "&File")));
    cameraMenu_->setTitle(tx(QT_TRANSLATE_NOOP("MainFrame", "&USB2.0 Camera")));
    languageMenu_->setTitle(tx(QT_TRANSLATE_NOOP("MainFrame", "&Language")));
    helpMenu_->setTitle(tx(QT_TRANSLATE_NOOP("MainFrame", "&Help")));
    commands_->retranslate();
    if (appCommands_) appCommands_->retranslate();
    // The title comes from the string table, not from the frame's context.
    setWindowTitle(StringTable::text(StringTable::MainTitle));
}

void MainFrame::showResult(const QString& text) {
    ChildWindow* child = activeChild();
    // Only video windows show results.
    if (child && child->templateId() == cmd::VideoTemplate) child->showResultText(text);
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // Every question first: a Cancel anywhere leaves every window, and the
    // cameras, as they were.
    const QList<QMdiSubWindow*> subs = mdi_->subWindowList();
    for (QMdiSubWindow* sub : subs)
        if (auto* child = dynamic_cast<ChildWindow*>(sub->widget()); child && !child->saveModified()) {
            event->ignore();
            return;
        }
    for (QMdiSubWindow* sub : subs)
        if (auto* child = dynamic_cast<ChildWindow*>(sub->widget())) child->forgetChanges();
    mdi_->closeAllSubWindows();
    // A window that refused to close keeps the frame open, and shutdown() does not run.
    if (!mdi_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    shutdown();
    event->accept();
}

bool MainFrame::event(QEvent* event) {
    // Prompts of the menu bar belong in the active child's status bar; the
    // frame has none of its own.
    if (event->type() == QEvent::StatusTip) {
        if (ChildWindow* child = activeChild()) child->showPrompt(static_cast<QStatusTipEvent*>(event)->tip());
        // Consumed even with no active child, so the tip is dropped rather than shown by the
        // frame.
        return true;
    }
    return QMainWindow::event(event);
}

void MainFrame::changeEvent(QEvent* event) {
    // Installing or removing translators sends LanguageChange; texts are re-read then as well.
    if (event->type() == QEvent::LanguageChange) retranslate();
    QMainWindow::changeEvent(event);
}

}  // namespace tarn::app
