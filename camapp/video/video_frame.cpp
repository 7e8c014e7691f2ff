/*
 * Builds and runs a live-video child window of the main frame. It owns one camera session, the
 * still, recording, time-lapse and motion helpers that use its frames, a document without
 * contents, the view and its own command table. The constructor loads the named settings and the
 * stored bar and subsample choices, then builds commands, menus, toolbar and status bar in that
 * order, because each later step uses what the earlier ones made. While it is the active live
 * window, it also lends handlers to the main frame's shared commands. Timers drive the frame-rate
 * pane, continuous exposure and the recording readout. teardown runs once, from closing,
 * destruction or camera shutdown: it saves layout and choices and releases the camera and the
 * shared commands.
 */
#include "video/video_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "analysis/live_analysis.h"
#include "camera/camera_session.h"
#include "settings/delete_setting.h"
#include "settings/settings_commands.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/main_frame.h"
#include "shell/message_sink.h"
#include "shell/string_table.h"
#include "store/defaults_file.h"
#include "store/param_set_actions.h"
#include "store/param_set_list.h"
#include "store/param_set_model.h"
#include "store/scan_info_store.h"
#include "video/camera_away_overlay.h"
#include "video/capture_geometry.h"
#include "video/toolbar_icons.h"
#include "video/video_command_ids.h"
#include "video/video_document.h"
#include "video/video_view.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "VideoFrame";

// Translates within the VideoFrame context, the same context the QT_TRANSLATE_NOOP markers in this
// file name, so marked strings find their translations through it.
QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

// The boxes list their entries sorted like the "Save a Name" dialog inserts.
void insertSorted(QComboBox* box, const QString& text) {
    int pos = 0;
    while (pos < box->count() && QString::compare(box->itemText(pos), text, Qt::CaseInsensitive) <= 0) ++pos;
    box->insertItem(pos, text);
}

}  // namespace

// The helpers, the document and the view all work on the one session the main frame supplies
// through sessionForNewWindow.
VideoFrame::VideoFrame(MainFrame& frame, QWidget* parent)
    : QMainWindow(parent),
      frame_(frame),
      camera_(frame.sessionForNewWindow()),
      still_(camera_),
      avi_(camera_),
      timeLapse_(camera_),
      motion_(camera_),
      document_(new VideoDocument(camera_, this)),
      view_(new VideoView(frame, camera_, *document_, this)),
      commands_(new CommandTable(kCtx, this)),
      rateTimer_(new QTimer(this)),
      exposureTimer_(new QTimer(this)),
      recordTimer_(new QTimer(this)) {
    setWindowTitle(document_->title());
    setCentralWidget(view_);

    const SettingsPaths& paths = frame_.settingsPaths();
    // A missing settings folder is created. If that fails, the user is told and construction goes
    // on.
    if (!QFileInfo(paths.folder).isDir() && !QDir().mkpath(paths.folder))
        MessageSink::current().inform(this, StringTable::text(StringTable::FolderFailed));
    defaultsPath_ = paths.defaultsFile();
    sets_ = new ParamSetModel(paths.paramFile(), this);
    // Problems while loading are reported but do not stop the window. An empty message means there
    // is nothing to report.
    sets_->load();
    if (const QString problem = sets_->list().loadMessage(); !problem.isEmpty())
        MessageSink::current().inform(this, problem);

    {
        // The store lives only for this block. Missing entries default to both bars shown and a
        // scale mode of 1.
        ScanInfoStore store;
        toolBarShown_ = store.readInt("toolBar", 1) != 0;
        statusBarShown_ = store.readInt("statusBar", 1) != 0;
        scaleMode_ = store.readInt("ScaleMode", 1);
    }
    // Any other divisor would divide by zero or by a step the camera lacks.
    if (!CaptureGeometry::validScaleMode(scaleMode_)) scaleMode_ = 1;
    // The row of the capture-size table that matches the camera's current window. A negative
    // value, meaning no row matches, leaves no size checked until a match is found.
    sizeIndex_ = CaptureGeometry::indexOf(camera_.capInfo().Width, camera_.capInfo().Height);

    // This order is required. Menus and toolbar fetch actions from the table filled here.
    // buildCommands also creates analysis_, which buildMenus fills a menu from. fillBoxes and
    // claimFrameCommands use the boxes that buildToolBar creates.
    buildCommands();
    buildMenus();
    buildToolBar();
    buildStatusBar();
    fillBoxes();
    claimFrameCommands();

    connect(rateTimer_, &QTimer::timeout, this, &VideoFrame::showFrameRate);
    connect(exposureTimer_, &QTimer::timeout, this, &VideoFrame::continuousExposureTick);
    rateTimer_->start(kFrameRateMs);
    exposureTimer_->start(kContinuousExposureMs);
    // The docks where the user left them (open or closed, place and size).
    {
        QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
        // An empty value means no layout has been saved yet, and the default docking stays.
        // analysis_ already exists here because buildCommands made it.
        if (const QByteArray state = s.value(QStringLiteral("Layout/LiveWindow")).toByteArray(); !state.isEmpty())
            restoreState(state);
        analysis_->restoreOptions();
    }
    // Applied after restoreState, so the stored bar choices win over whatever toolbar visibility
    // the saved layout held.
    setBarsVisible(toolBarShown_, statusBarShown_);

    connect(&camera_, &CameraSession::aboutToShutDown, this, &VideoFrame::teardown);
    // Once a result has shown, the readout follows the gains and exposure
    // in force, whatever changes them.
    connect(&camera_, &CameraSession::settingsChanged, this, [this] {
        if (!resultPane_->text().isEmpty()) resultPane_->setText(camera_.resultText());
    });
    connect(&frame_, &MainFrame::fullScreenChanged, this, [this](bool on) {
        // Only the active live window goes full screen. Other live windows receive the same signal
        // and ignore it.
        if (on && frame_.activeChildWidget() == this) enterFullScreen();
    });
    connect(frame_.mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        // Activation of another sub-window, or of this one after teardown, is ignored. Otherwise
        // the main frame's shared commands move to this window and the view's window is refreshed.
        if (!sub || sub->widget() != this || tornDown_) return;
        claimFrameCommands();
        view_->refreshViewWindow();
    });
    connect(&camera_, &CameraSession::stateChanged, this, &VideoFrame::showCameraName);
    connect(&camera_, &CameraSession::awayChanged, this, &VideoFrame::showCameraAway);
}

// The tornDown_ guard makes a second call return at once, so closing and then destroying the
// window stops the camera only once.
VideoFrame::~VideoFrame() { teardown(); }

void VideoFrame::closeEvent(QCloseEvent* event) {
    // Closing the sub-window closes this first, while the MDI area still
    // knows it: the camera goes before any destruction starts.
    teardown();
    QMainWindow::closeEvent(event);
}

ParamSetList& VideoFrame::setList() const { return sets_->list(); }

int VideoFrame::templateId() const { return cmd::VideoTemplate; }

// Runs at most once, whether reached from closeEvent, the destructor or the session's
// aboutToShutDown.
void VideoFrame::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    // A further camera's session shuts down when this window's QWidget part
    // reports its end: nothing of the session may reach this window then.
    disconnect(&camera_, nullptr, this, nullptr);
    {
        QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
        // saveState records the toolbar and docks by their object names, which is why buildToolBar
        // names the toolbar.
        s.setValue(QStringLiteral("Layout/LiveWindow"), saveState());
        analysis_->saveOptions();
    }
    // The recording ends first: the file is finished while frames still flow.
    avi_.stop();
    timeLapse_.stopQuietly();
    motion_.stop();
    // The shared commands are released only if this window still holds them. A live window that
    // claimed them later keeps its handlers.
    if (frame_.frameCommandsOwner() == this) {
        CommandTable& main = frame_.commands();
        // Each of the three commands is given an empty handler, which detaches it from this
        // window's helpers.
        for (int id : {cmd::Frames, cmd::FilterFrame, cmd::SaveToAvi}) main.setHandler(id, {});
        SettingsCommands::uninstall(frame_);
        frame_.setFrameCommandsOwner(nullptr);
    }
    // The timers stop before the session is closed, so no further tick reaches it.
    recordTimer_->stop();
    rateTimer_->stop();
    exposureTimer_->stop();
    // The preview widget is a child of the view: stop it while both exist.
    camera_.stopPreview();
    if (camera_.connected()) camera_.close();
    sets_->clear();
    // The bar and subsample choices are written from the fields as they stand at teardown, and
    // synced at once.
    ScanInfoStore store;
    store.writeInt("toolBar", toolBarShown_ ? 1 : 0);
    store.writeInt("statusBar", statusBarShown_ ? 1 : 0);
    store.writeInt("ScaleMode", scaleMode_);
    store.sync();
}

void VideoFrame::buildCommands() {
    auto& t = *commands_;
    CameraSession& c = camera_;
    const FrameSettings& s = c.settings();
    // These tests hold c by reference and are copied into later lambdas, so every test reads the
    // session's state at the moment it runs, not at build time.
    auto started = [&c] { return c.started(); };
    auto live = [&c] { return c.live(); };

    t.add(
        cmd::StartVideo, QT_TRANSLATE_NOOP("VideoFrame", "&Start Vedio"), [this] { start(); }, {}, started);
    t.add(
        cmd::PauseVideo, QT_TRANSLATE_NOOP("VideoFrame", "&Pause Vedio"), [&c] { c.togglePause(); }, started,
        [&c] { return c.paused(); });
    t.add(
        cmd::StopVideo, QT_TRANSLATE_NOOP("VideoFrame", "S&top Vedio"), [&c] { c.stopPreview(); }, started);
    t.add(
        cmd::DeleteSetting, QT_TRANSLATE_NOOP("VideoFrame", "&Delete Setting"),
        [this] { DeleteSetting::run(*sets_, userSetBox_, this); },
        [this, live] { return live() && userSetBox_ && userSetBox_->count() > 0; });
    t.add(
        cmd::LoadGammaTable, QT_TRANSLATE_NOOP("VideoFrame", "&Load Gamma &Table"), [&c] { c.toggleGammaTable(); },
        live, [&s] { return s.gammaTableOn != 0; });
    t.add(
        cmd::AdjustGammaValue, QT_TRANSLATE_NOOP("VideoFrame", "Adjust Gamma &Value"),
        [this] { SettingsCommands::adjustGammaValue(camera_, this); }, {}, [&s] { return s.gammaValueOn != 0; });
    t.add(
        cmd::BwShow, QT_TRANSLATE_NOOP("VideoFrame", "&B/W Show"), [&c] { c.setBlackWhite(!c.blackWhite()); }, live,
        [&c] { return c.blackWhite(); });
    t.add(
        cmd::ClearView, QT_TRANSLATE_NOOP("VideoFrame", "&Clear View"), [&c] { c.toggleClearView(); }, {},
        [&s] { return s.clearView != 0; });
    // The still helper gets the image counters before any of its commands can run.
    still_.setCounters(frame_.imageCounters());
    t.add(
        cmd::OneFrame, QT_TRANSLATE_NOOP("VideoFrame", "&One Frame"), [this] { still_.oneFrame(this); }, started);
    t.add(cmd::AutoPhotoFlash, QT_TRANSLATE_NOOP("VideoFrame", "Auto &PhotoFlash"),
          [this] { still_.autoPhotoFlash(this, [this] { start(); }); });
    t.add(
        cmd::SaveRawFrame, QT_TRANSLATE_NOOP("VideoFrame", "Save &Raw Frame..."), [this] { still_.saveRawFrame(this); },
        live);
    // One consumer of the live frames at a time: a recording, a time-lapse
    // or a recording on motion.
    t.add(
        cmd::TimeLapse, QT_TRANSLATE_NOOP("VideoFrame", "&Time-Lapse..."), [this] { timeLapse_.command(this); },
        [this, live] { return timeLapse_.running() || (live() && !camera_.recording()); },
        [this] { return timeLapse_.running(); });
    // A running time-lapse or an armed motion recording can always be switched off. Starting
    // either one needs a live camera that is not recording.
    t.add(
        cmd::RecordOnMotion, QT_TRANSLATE_NOOP("VideoFrame", "Record on &Motion..."), [this] { motion_.command(this); },
        [this, live] { return motion_.armed() || (live() && !camera_.recording()); },
        [this] { return motion_.armed(); });

    // LiveAnalysis receives this window's command table and the view's preview parent. The still
    // helper's resolution callback asks it for pixels per metre at the decimation passed in.
    analysis_ = new LiveAnalysis(camera_, *this, *commands_, view_->previewParent());
    still_.setResolution([a = analysis_](int decimation) { return a->pixelsPerMetre(decimation); });

    const auto& sizes = CaptureGeometry::sizes();
    // One command per capture-size row, with id CaptureSizeFirst + i. buildMenus walks
    // CaptureSizeFirst to CaptureSizeLast, so the table's length and those bounds must agree.
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        t.add(
            cmd::CaptureSizeFirst + i, sizes[static_cast<size_t>(i)].text, [this, i] { chooseCaptureSize(i); }, {},
            [this, i] {
                // Each read of the check state resyncs sizeIndex_ with the camera, so a size set
                // elsewhere, such as by applying a named setting, shows checked. A size that
                // matches no row keeps the last choice.
                const int found = CaptureGeometry::indexOf(camera_.capInfo().Width, camera_.capInfo().Height);
                if (found >= 0) sizeIndex_ = found;
                return sizeIndex_ == i;
            });
    }
    for (const auto& sub : CaptureGeometry::subSamples()) {
        // mode is copied out of the table entry so the lambdas capture a plain int.
        const int mode = sub.scaleMode;
        t.add(
            sub.command, sub.text, [this, mode] { chooseScaleMode(mode); }, {},
            [this, mode] { return scaleMode_ == mode; });
    }

    t.add(cmd::Cascade, QT_TRANSLATE_NOOP("VideoFrame", "&Cascade"), [this] { frame_.arrangeWindows(false); });
    t.add(cmd::Tile, QT_TRANSLATE_NOOP("VideoFrame", "&Tile"), [this] { frame_.arrangeWindows(true); });
    // Toolbar buttons without a command anywhere.
    t.add(cmd::ToolbarSpare1, "");
    t.add(cmd::ToolbarSpare2, "");
    t.add(cmd::ToolbarSpare3, "");

    struct Prompt {
        int id;
        const char* text;
    };
    // Each prompt is a status-bar text and, after the newline, a short tip.
    static const Prompt prompts[] = {
        {cmd::StartVideo, QT_TRANSLATE_NOOP("VideoFrame", "Start the live video.\nStart Video")},
        {cmd::PauseVideo, QT_TRANSLATE_NOOP("VideoFrame", "Pause or resume the live video.\nPause Video")},
        {cmd::StopVideo, QT_TRANSLATE_NOOP("VideoFrame", "Stop the live video.\nStop Video")},
        {cmd::BwShow, QT_TRANSLATE_NOOP("VideoFrame", "Show the live video in black and white.\nB/W Show")},
        {cmd::LoadGammaTable, QT_TRANSLATE_NOOP("VideoFrame", "Apply the built-in gamma table.\nLoad Gamma Table")},
        {cmd::AdjustGammaValue, QT_TRANSLATE_NOOP("VideoFrame", "Choose a gamma value.\nAdjust Gamma Value")},
        {cmd::ClearView, QT_TRANSLATE_NOOP("VideoFrame", "Use the high-quality conversion.\nClear View")},
        {cmd::OneFrame, QT_TRANSLATE_NOOP("VideoFrame", "Capture one frame into a new image window.\nOne Frame")},
        {cmd::AutoPhotoFlash, QT_TRANSLATE_NOOP("VideoFrame", "Take a picture with the flash.\nAuto PhotoFlash")},
        {cmd::SaveRawFrame,
         QT_TRANSLATE_NOOP("VideoFrame", "Save the camera's raw data of one frame as a DNG file.\nSave Raw Frame")},
        {cmd::TimeLapse,
         QT_TRANSLATE_NOOP("VideoFrame", "Take pictures at a fixed interval; again: cancel.\nTime-Lapse")},
        {cmd::RecordOnMotion,
         QT_TRANSLATE_NOOP("VideoFrame",
                           "Record when the picture moves, with the seconds before; again: disarm.\nRecord on Motion")},
        {cmd::DeleteSetting, QT_TRANSLATE_NOOP("VideoFrame", "Delete the chosen named setting.\nDelete Setting")},
        {cmd::ShowToolBar, QT_TRANSLATE_NOOP("VideoFrame", "Show or hide the toolbar.\nToggle ToolBar")},
        {cmd::ShowStatusBar, QT_TRANSLATE_NOOP("VideoFrame", "Show or hide the status bar.\nToggle StatusBar")},
        {cmd::Cascade, QT_TRANSLATE_NOOP("VideoFrame", "Arrange windows so they overlap.\nCascade Windows")},
        {cmd::Tile, QT_TRANSLATE_NOOP("VideoFrame", "Arrange windows as non-overlapping tiles.\nTile Windows")},
    };
    // The prompts are set before Show Tool Bar and Show Status Bar are added, so the table keeps a
    // prompt for an id that is added later.
    for (const Prompt& p : prompts) t.setPrompt(p.id, p.text);
    // Each toggle passes the other bar's current state unchanged, so it flips only its own bar.
    t.add(
        cmd::ShowToolBar, QT_TRANSLATE_NOOP("VideoFrame", "Show T&ool Bar"),
        [this] { setBarsVisible(!toolBarShown_, statusBarShown_); }, {}, [this] { return toolBarShown_; });
    t.add(
        cmd::ShowStatusBar, QT_TRANSLATE_NOOP("VideoFrame", "Show Stat&us Bar"),
        [this] { setBarsVisible(toolBarShown_, !statusBarShown_); }, {}, [this] { return statusBarShown_; });
    // The document has no contents: saving is accepted and does nothing.
    t.add(cmd::FileSave, QT_TRANSLATE_NOOP("VideoFrame", "&Save"), [] {});
    t.add(cmd::FileSaveAs, QT_TRANSLATE_NOOP("VideoFrame", "Save &As..."), [] {});
    t.add(
        cmd::NewImageWindow, QT_TRANSLATE_NOOP("VideoFrame", "New Image Window"),
        [this] {
            // Does nothing when no image template is found; the enable test also asks the template
            // whether it can open.
            if (DocumentTemplate* image = frame_.findTemplate(cmd::ImageTemplate)) image->openDocument(frame_);
        },
        [this] {
            DocumentTemplate* image = frame_.findTemplate(cmd::ImageTemplate);
            return image && image->canOpen();
        });
}

void VideoFrame::claimFrameCommands() {
    // The main frame's capture, recording and settings commands act on the
    // live window that was active last (teardown takes them back).
    frame_.setFrameCommandsOwner(this);
    CameraSession& c = camera_;
    auto live = [&c] { return c.live(); };
    CommandTable& main = frame_.commands();
    main.setHandler(
        cmd::Frames, [this] { still_.frames(this); }, live);
    main.setHandler(
        cmd::FilterFrame, [this] { still_.filterFrame(this, [this] { start(); }); }, live);
    // Save to AVI stays enabled while this window records, so the recording can be stopped, or
    // while the camera is not recording. Unlike Frames it does not require live video.
    main.setHandler(
        cmd::SaveToAvi, [this] { avi_.command(this); }, [this, &c] { return avi_.recording() || !c.recording(); },
        [this] { return avi_.recording(); });
    // "Save Param" of the control panel adds to this window's sets.
    SettingsCommands::install(frame_, *sets_, userSetBox_);
}

void VideoFrame::showCameraName() {
    const QString serial = camera_.serial();
    // With no serial yet the plain title shows. Otherwise the title is followed by a dash and the
    // serial.
    setWindowTitle(serial.isEmpty() ? document_->title() : document_->title() + QStringLiteral(" - ") + serial);
}

void VideoFrame::buildMenus() {
    CommandTable& main = frame_.commands();
    // Each new menu is attached to both this window's table and the main frame's and is recorded
    // in menus_.
    auto menu = [this, &main](const char* title) {
        auto* m = new QMenu(tx(title), this);
        commands_->attach(m);
        main.attach(m);
        menus_ << m;
        return m;
    };
    auto own = [this](QMenu* m, std::initializer_list<int> ids) {
        for (int id : ids) m->addAction(commands_->action(id));
    };
    // Commands the main frame owns appear with its actions and rules.
    auto shared = [&main](QMenu* m, std::initializer_list<int> ids) {
        // Skips any id for which the main frame has no action.
        for (int id : ids)
            if (QAction* a = main.action(id)) m->addAction(a);
    };

    QMenu* op = menu(QT_TRANSLATE_NOOP("VideoFrame", "&Operation"));
    // Another free camera opens in a live window of its own.
    shared(op, {cmd::Connect});
    own(op, {cmd::StartVideo, cmd::PauseVideo, cmd::StopVideo});
    op->addSeparator();
    shared(op, {cmd::SaveToAvi});
    op->addSeparator();
    own(op, {cmd::DeleteSetting});
    op->addSeparator();
    shared(op, {cmd::FullScreen});
    own(op, {cmd::ShowToolBar, cmd::ShowStatusBar});
    op->addSeparator();
    shared(op, {cmd::AppExit});

    QMenu* video = menu(QT_TRANSLATE_NOOP("VideoFrame", "&Video"));
    shared(video, {cmd::SelectWhitePoint});
    video->addSeparator();
    shared(video, {cmd::AutoWhiteBalance, cmd::AutoExposure, cmd::AutoExposureContinuous});
    video->addSeparator();
    own(video, {cmd::LoadGammaTable, cmd::AdjustGammaValue, cmd::BwShow, cmd::ClearView});
    video->addSeparator();
    shared(video, {cmd::ControlPanel});

    QMenu* rt = menu(QT_TRANSLATE_NOOP("VideoFrame", "&Rt Process"));
    shared(rt, {cmd::SharpPreview, cmd::MeanPreview, cmd::BlurPreview, cmd::EdgeDetect, cmd::EmbossPreview});

    QMenu* capture = menu(QT_TRANSLATE_NOOP("VideoFrame", "&Capture"));
    own(capture, {cmd::OneFrame});
    shared(capture, {cmd::Frames, cmd::FilterFrame});
    own(capture, {cmd::AutoPhotoFlash});
    capture->addSeparator();
    own(capture, {cmd::SaveRawFrame});
    capture->addSeparator();
    own(capture, {cmd::TimeLapse, cmd::RecordOnMotion});

    QMenu* window = menu(QT_TRANSLATE_NOOP("VideoFrame", "Ca&ptureWindow"));
    auto* sizeGroup = new QActionGroup(this);
    // ExclusiveOptional keeps at most one size checked but also allows none, which is the case
    // when the camera's window matches no row.
    sizeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int id = cmd::CaptureSizeFirst; id <= cmd::CaptureSizeLast; ++id) {
        window->addAction(commands_->action(id));
        sizeGroup->addAction(commands_->action(id));
    }

    QMenu* subSample = menu(QT_TRANSLATE_NOOP("VideoFrame", "&SubSample"));
    auto* subGroup = new QActionGroup(this);
    subGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const auto& sub : CaptureGeometry::subSamples()) {
        subSample->addAction(commands_->action(sub.command));
        subGroup->addAction(commands_->action(sub.command));
    }

    QMenu* noise = menu(QT_TRANSLATE_NOOP("VideoFrame", "&Noise Removal"));
    shared(noise, {cmd::DetectNoise, cmd::RemovalNoise});

    analysis_->fillMenu(*menu(QT_TRANSLATE_NOOP("VideoFrame", "&Analysis")));

    QMenu* windows = menu(QT_TRANSLATE_NOOP("VideoFrame", "&Window"));
    own(windows, {cmd::Cascade, cmd::Tile});
    // The list is rebuilt each time the menu opens, so it shows the windows open at that moment.
    connect(windows, &QMenu::aboutToShow, this, [this, windows] { frame_.fillWindowList(windows); });
}

void VideoFrame::buildToolBar() {
    toolBar_ = new QToolBar(this);
    // saveState and restoreState find the toolbar by this name; changing it loses its stored
    // position.
    toolBar_->setObjectName(QStringLiteral("toolbar132"));
    toolBar_->setWindowTitle(tx(QT_TRANSLATE_NOOP("VideoFrame", "Tool Bar")));
    toolBar_->setMovable(true);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(ToolbarIcons::kSize, ToolbarIcons::kSize));
    addToolBar(Qt::TopToolBarArea, toolBar_);
    CommandTable& main = frame_.commands();
    auto button = [this, &main](int id) {
        // A command this window owns takes precedence over the main frame's. Setting an icon on a
        // shared action shows that icon wherever the action appears.
        QAction* a = commands_->contains(id) ? commands_->action(id) : main.action(id);
        a->setIcon(ToolbarIcons::forCommand(id));
        toolBar_->addAction(a);
    };
    auto list = [this](const char* name, int id, int width) {
        auto* box = new QComboBox(toolBar_);
        box->setObjectName(QString::fromLatin1(name));
        box->setMinimumWidth(width);
        box->setMaxVisibleItems(8);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        QAction* place = toolBar_->addWidget(box);
        // The widget action carries the box's command id as its data, which marks the box's place
        // among the numbered buttons.
        place->setData(id);
        return box;
    };
    button(cmd::StartVideo);
    button(cmd::PauseVideo);
    button(cmd::StopVideo);
    toolBar_->addSeparator();
    button(cmd::ControlPanel);
    toolBar_->addSeparator();
    button(cmd::BwShow);
    button(cmd::LoadGammaTable);
    button(cmd::AutoExposureContinuous);
    toolBar_->addSeparator();
    button(cmd::OneFrame);
    button(cmd::DeleteSetting);
    userSetBox_ = list("UserSetBox", cmd::UserSetBox, 140);
    button(cmd::ToolbarSpare1);
    button(cmd::ToolbarSpare2);
    presetBox_ = list("PresetBox", cmd::PresetBox, 148);
    button(cmd::ToolbarSpare3);
    userSetBox_->setToolTip(tx(QT_TRANSLATE_NOOP("VideoFrame", "Named Settings")));
    userSetBox_->setStatusTip(tx(QT_TRANSLATE_NOOP("VideoFrame", "Choose a named setting to apply.")));
    presetBox_->setToolTip(tx(QT_TRANSLATE_NOOP("VideoFrame", "Default Settings")));
    presetBox_->setStatusTip(tx(QT_TRANSLATE_NOOP("VideoFrame", "Default Settings.")));

    // The bar's own menu entry and "Show Tool Bar" show and keep one state.
    connect(toolBar_->toggleViewAction(), &QAction::triggered, this, [this](bool on) {
        toolBarShown_ = on;
        // Updating the table refreshes the Show Tool Bar check mark, so it agrees with the bar's
        // own toggle.
        commands_->update();
    });

    // A user's choice, not a programmatic one, applies a set or a preset.
    connect(userSetBox_, &QComboBox::activated, this, &VideoFrame::applySelectedSet);
    connect(presetBox_, &QComboBox::activated, this, &VideoFrame::applySelectedPreset);
}

void VideoFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    ratePane_ = new QLabel(bar);
    ratePane_->setMinimumWidth(150);
    resultPane_ = new QLabel(bar);
    resultPane_->setMinimumWidth(200);
    // While recording: elapsed time, frames written and dropped.
    recordPane_ = new QLabel(bar);
    recordPane_->hide();
    // Permanent widgets line up in the order they are added. The record pane, hidden until a
    // recording or capture starts, sits left of the rate and result panes.
    bar->addPermanentWidget(recordPane_);
    bar->addPermanentWidget(ratePane_);
    bar->addPermanentWidget(resultPane_);
    ratePane_->setText(tx(QT_TRANSLATE_NOOP("VideoFrame", "Frame rate:")));
    // One of them runs at a time; the others' texts are empty.
    auto show = [this] { recordPane_->setText(avi_.statusText() + timeLapse_.statusText() + motion_.statusText()); };
    connect(recordTimer_, &QTimer::timeout, this, show);
    // Shared by the three helpers' start and stop signals. It refreshes the text at once, shows
    // the pane and runs its timer only while on, and updates both tables so that enable tests
    // depending on recording state are read again.
    auto changed = [this, show](bool on) {
        show();
        recordPane_->setVisible(on);
        if (on)
            recordTimer_->start(kRecordStatusMs);
        else
            recordTimer_->stop();
        commands_->update();
        frame_.commands().update();
    };
    connect(&avi_, &AviRecording::recordingChanged, this, changed);
    connect(&timeLapse_, &TimeLapseCapture::runningChanged, this, changed);
    connect(&motion_, &MotionRecording::armedChanged, this, changed);
}

void VideoFrame::fillBoxes() {
    // The box shows the set model directly, so adding or deleting a named setting changes its
    // entries without a refill. Index -1 leaves no set chosen at start.
    userSetBox_->setModel(sets_);
    userSetBox_->setCurrentIndex(-1);
    DefaultsFile defaults(defaultsPath_);
    // Every section name of the defaults file becomes a preset, inserted in case-insensitive
    // order.
    for (const QString& section : defaults.sectionNames()) insertSorted(presetBox_, section);
    // Adding to an empty box selects its first entry; no preset is in force yet.
    presetBox_->setCurrentIndex(-1);
}

QString VideoFrame::paneText(int pane) const {
    switch (pane) {
        // Pane 0 is the transient status message; 1, 2 and 3 are the rate, result and record
        // panes; any other number gives an empty string.
        case 0:
            return statusBar()->currentMessage();
        case 1:
            return ratePane_->text();
        case 2:
            return resultPane_->text();
        case 3:
            return recordPane_->text();
        default:
            return {};
    }
}

void VideoFrame::showResultText(const QString& text) { resultPane_->setText(text); }

void VideoFrame::showPrompt(const QString& text) {
    // An empty prompt brings back the disconnection notice while the camera is away, so leaving a
    // menu item does not wipe it.
    if (!text.isEmpty())
        statusBar()->showMessage(text);
    else if (camera_.away())
        statusBar()->showMessage(awayText());
    else
        statusBar()->clearMessage();
}

QString VideoFrame::awayText() const {
    return tx(QT_TRANSLATE_NOOP("VideoFrame", "Camera %1 disconnected: waiting for it")).arg(camera_.serial());
}

void VideoFrame::showCameraAway(bool away) {
    if (!away) {
        // When the camera is back, the overlay is only hidden and kept for the next time.
        if (awayOverlay_) awayOverlay_->hide();
        statusBar()->showMessage(tx(QT_TRANSLATE_NOOP("VideoFrame", "Camera %1 is back")).arg(camera_.serial()));
        return;
    }
    statusBar()->showMessage(awayText());
    // Made when first needed: until then the preview is the view's only child.
    if (!awayOverlay_) awayOverlay_ = new CameraAwayOverlay(view_->previewParent());
    // The overlay covers the picture's current position at the session's preview size.
    awayOverlay_->showText(awayText(), QRect(view_->picturePosition(), camera_.previewSize()));
}

void VideoFrame::showFrameRate() {
    // While the camera is not started, the pane keeps its last text.
    if (!camera_.started()) return;
    // The translated format goes to asprintf as UTF-8; %3.2f keeps two decimals, so a rate of
    // 29.9712 shows as 29.97.
    ratePane_->setText(QString::asprintf(tx(QT_TRANSLATE_NOOP("VideoFrame", "Frame rate: %3.2f")).toUtf8().constData(),
                                         static_cast<double>(camera_.frameRate())));
}

void VideoFrame::continuousExposureTick() { camera_.continuousExposureTick(); }

// Runs the Start Video command through the table, the same way the menu item does.
void VideoFrame::startLive() { commands_->run(cmd::StartVideo); }

void VideoFrame::setImageOpener(std::function<bool(const unsigned char*, int, int, int, const QString&, int)> opener) {
    still_.setImageOpener(std::move(opener));
}

void VideoFrame::start() {
    // On failure only a message is shown and the view is left as it was. On success the view is
    // refreshed for the new preview.
    if (!camera_.startPreview(view_->previewParent())) {
        MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("VideoFrame", "Can not open USB camera!")));
        return;
    }
    view_->refreshViewWindow();
}

void VideoFrame::chooseCaptureSize(int index) {
    // Ignored while the camera records, so the size stays as it was.
    if (camera_.recording()) return;
    sizeIndex_ = index;
    CapInfo cap = camera_.capInfo();
    CaptureGeometry::applyCaptureSize(cap, index);
    // Division, not a shift: a stored divisor is used as it is.
    const auto d = static_cast<uint32_t>(scaleMode_);
    // The preview is the window divided by the current divisor: a 1280 x 960 window with scale
    // mode 2 gives a 640 x 480 preview.
    camera_.setWindow(cap.Width, cap.Height, cap.HorizontalOffset, cap.VerticalOffset,
                      QSize(static_cast<int>(cap.Width / d), static_cast<int>(cap.Height / d)));
}

void VideoFrame::chooseScaleMode(int scaleMode) {
    if (camera_.recording()) return;
    scaleMode_ = scaleMode;
    CapInfo cap = camera_.capInfo();
    CaptureGeometry::applyScaleMode(cap, scaleMode);
    // After applyScaleMode, the decimation is taken from the bits of cap.Control under
    // QN_CONTROL_DECIMATION, and the preview size from CaptureGeometry::scaled.
    camera_.setSubSampling(
        static_cast<uint8_t>(cap.Control & QN_CONTROL_DECIMATION),
        QSize(CaptureGeometry::scaled(cap.Width, scaleMode), CaptureGeometry::scaled(cap.Height, scaleMode)));
}

void VideoFrame::applySelectedSet() {
    // Choosing a named set moves the preset box to its first entry, or to no entry when there are
    // no presets.
    presetBox_->setCurrentIndex(presetBox_->count() > 0 ? 0 : -1);
    if (camera_.started()) {
        const int row = userSetBox_->currentIndex();
        FrameSettings next = camera_.settings();
        // Nothing is applied when no row is chosen or when applySet fails. The change is prepared
        // on a copy, so the camera receives it in a single applyCapture call.
        if (row >= 0 && ParamSetActions::applySet(sets_->list(), sets_->nameAt(row), next))
            camera_.applyCapture(next.cap, QSize(next.previewW, next.previewH));
    }
    // Focus goes back to the main frame, so keys no longer go to the box.
    frame_.setFocus();
    commands_->update();
}

void VideoFrame::applySelectedPreset() {
    // Presets apply only to a started camera. Choosing one clears the named-set box.
    if (!camera_.started()) return;
    userSetBox_->setCurrentIndex(-1);
    DefaultsFile defaults(defaultsPath_);
    CapInfo cap = camera_.capInfo();
    ParamSetActions::applyPreset(defaults, presetBox_->currentText(), cap);
    // The preset changes the capture settings but keeps the current preview size.
    camera_.applyCapture(cap, camera_.previewSize(), true);
    frame_.setFocus();
}

// The only place that records and applies bar visibility. Full screen hides the bars without
// touching these fields, so leaveFullScreen can restore them.
void VideoFrame::setBarsVisible(bool toolBarShown, bool statusBarShown) {
    toolBarShown_ = toolBarShown;
    statusBarShown_ = statusBarShown;
    toolBar_->setVisible(toolBarShown_);
    statusBar()->setVisible(statusBarShown_);
}

void VideoFrame::enterFullScreen() {
    toolBar_->hide();
    statusBar()->hide();
    // Nothing but the picture: no caption or border, no scroll bars.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Frameless and maximised only when the window sits in an MDI sub-window. Changing window
    // flags hides a widget, hence the showMaximized right after.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->setWindowFlags(sub->windowFlags() | Qt::FramelessWindowHint);
        sub->showMaximized();
    }
    // The whole picture as large as the screen allows, at one scale both ways.
    const QScreen* sc = screen();
    const CapInfo& cap = camera_.capInfo();
    const QSize picture(int(cap.Width), int(cap.Height));
    view_->setCentred(true);
    // Example: a 1280 x 960 picture on a 1920 x 1080 screen becomes 1440 x 1080. With no screen,
    // or an empty capture size, the preview keeps its size.
    camera_.setPreviewSize(sc && !picture.isEmpty() ? picture.scaled(sc->geometry().size(), Qt::KeepAspectRatio)
                                                    : camera_.previewSize());
}

void VideoFrame::leaveFullScreen() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->setWindowFlags(sub->windowFlags() & ~Qt::FramelessWindowHint);
        sub->showMaximized();
    }
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setCentred(false);
    setBarsVisible(toolBarShown_, statusBarShown_);
    const CapInfo& cap = camera_.capInfo();
    const auto d = static_cast<uint32_t>(scaleMode_);
    // The preview returns to the capture size divided by the scale mode, the same rule
    // chooseCaptureSize uses.
    camera_.setPreviewSize(QSize(static_cast<int>(cap.Width / d), static_cast<int>(cap.Height / d)));
}

void VideoFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Maximised inside the main frame's child area when it opens; Tile and
    // Cascade may place it like any other window afterwards.
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    // placed_ limits the maximising to the first show.
    if (placed_ || !sub) return;
    placed_ = true;
    if (!sub->isMaximized()) sub->showMaximized();
}

}  // namespace tarn::app
