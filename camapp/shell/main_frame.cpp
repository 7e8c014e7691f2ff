#include "shell/main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QtDebug>

#include <new>

#include "shell/camera_callbacks.h"
#include "shell/child_window.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/message_sink.h"
#include "shell/scan_info_store.h"
#include "shell/string_table.h"

namespace tarn::app {

namespace {

constexpr char kCtx[] = "MainFrame";

QString tx(const char* s) { return QCoreApplication::translate(kCtx, s); }

struct Accelerator {
    QKeyCombination keys;
    int id;
};

const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_A, cmd::FileSaveAs}, {Qt::CTRL | Qt::Key_C, cmd::EditCopy},
    {Qt::CTRL | Qt::Key_N, cmd::FileNew},    {Qt::CTRL | Qt::Key_O, cmd::FileOpen},
    {Qt::CTRL | Qt::Key_P, cmd::FilePrint},  {Qt::CTRL | Qt::Key_S, cmd::FileSave},
    {Qt::CTRL | Qt::Key_V, cmd::EditPaste},  {QKeyCombination(Qt::Key_F6), cmd::NextPane},
    {Qt::SHIFT | Qt::Key_F6, cmd::PrevPane}, {Qt::CTRL | Qt::Key_Y, cmd::EditRedo},
    {Qt::CTRL | Qt::Key_Z, cmd::EditUndo},
};

}  // namespace

MainFrame::MainFrame(LanguageSwitch& language, QWidget* parent)
    : QMainWindow(parent), language_(language), mdi_(new QMdiArea(this)), commands_(new CommandTable(kCtx, this)) {
    setCentralWidget(mdi_);
    mdi_->setBackground(Qt::darkGray);
    cameraMenu_ = new QMenu(this);
    languageMenu_ = new QMenu(this);
    buildCommands();
    cameraMenu_->addAction(commands_->action(cmd::Connect));
    languageMenu_->addAction(commands_->action(cmd::LanguageDefault));
    languageMenu_->addAction(commands_->action(cmd::LanguageEnglish));
    languageMenu_->addAction(commands_->action(cmd::LanguageChinese));
    commands_->attach(cameraMenu_);
    commands_->attach(languageMenu_);
    connect(commands_, &CommandTable::commandRan, this, &MainFrame::updateCommands);
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        rebuildMenuBar();
        updateCommands();
    });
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
    shutdown();
    CameraCallbacks::setTarget(nullptr);
}

void MainFrame::buildCommands() {
    auto live = [this] { return started_ && !paused_; };
    auto& t = *commands_;
    t.add(
        cmd::Connect, QT_TRANSLATE_NOOP("MainFrame", "&Connect"), [this] { connectCamera(); },
        [this] { return !connected_; });
    t.add(cmd::LanguageDefault, QT_TRANSLATE_NOOP("MainFrame", "&Default"),
          [this] { applyLanguage(LanguageSwitch::Default); });
    t.add(cmd::LanguageEnglish, QT_TRANSLATE_NOOP("MainFrame", "&English"),
          [this] { applyLanguage(LanguageSwitch::English); });
    t.add(cmd::LanguageChinese, QT_TRANSLATE_NOOP("MainFrame", "&Chinese"),
          [this] { applyLanguage(LanguageSwitch::Chinese); });

    // Owned by the control panel, still capture and AVI windows: they fill in
    // the handlers; until then the commands are disabled.
    t.add(cmd::ControlPanel, QT_TRANSLATE_NOOP("MainFrame", "Control &Panel"), {}, live);
    t.add(cmd::FilterFrame, QT_TRANSLATE_NOOP("MainFrame", "F&ilter Frame"), {}, live);
    t.add(cmd::Frames, QT_TRANSLATE_NOOP("MainFrame", "&Frames"), {}, live);
    t.add(cmd::SaveToAvi, QT_TRANSLATE_NOOP("MainFrame", "Save To Avi"), {}, {}, [this] { return recording_; });
    // The white-point dialog replaces this handler with one that runs the
    // dialog first; the registration stays.
    t.add(cmd::SelectWhitePoint, QT_TRANSLATE_NOOP("MainFrame", "&Select White Point..."),
          [this] { registerResultCallbacks(s_.eTarget); });

    t.add(
        cmd::AutoWhiteBalance, QT_TRANSLATE_NOOP("MainFrame", "Auto &White Balance"),
        [this] {
            whiteBalanceOn_ = !whiteBalanceOn_;
            QN_Usb2AWB(handle_, whiteBalanceOn_ ? 1 : 0, s_.rTarget, s_.gTarget, s_.bTarget,
                       &CameraCallbacks::whiteBalance, CameraCallbacks::whiteBalanceCell());
        },
        live, [this] { return whiteBalanceOn_; });
    t.add(
        cmd::AutoExposure, QT_TRANSLATE_NOOP("MainFrame", "&Auto Exposure"),
        [this] {
            exposureOn_ = !exposureOn_;
            QN_Usb2AutoExposure(handle_, exposureOn_ ? 1 : 0, 150, &CameraCallbacks::exposure,
                                CameraCallbacks::exposureCell());
        },
        live, [this] { return exposureOn_; });
    t.add(
        cmd::AutoExposureContinuous, QT_TRANSLATE_NOOP("MainFrame", "Auto Exposure Continuous"),
        [this] { s_.conAe = s_.conAe ? 0 : 1; }, {}, [this] { return s_.conAe != 0; });

    t.add(
        cmd::SharpPreview, QT_TRANSLATE_NOOP("MainFrame", "&Sharp Preview"),
        [this] { toggleFilter(s_.bSharp, &QN_Usb2SharpPreview); }, {}, [this] { return s_.bSharp != 0; });
    t.add(
        cmd::MeanPreview, QT_TRANSLATE_NOOP("MainFrame", "&Mean Preview"),
        [this] { toggleFilter(s_.bMean, &QN_Usb2MeanPreview); }, {}, [this] { return s_.bMean != 0; });
    t.add(
        cmd::BlurPreview, QT_TRANSLATE_NOOP("MainFrame", "&Blur Preview"),
        [this] { toggleFilter(s_.bGaussBlur, &QN_Usb2GaussBlurPreview); }, {}, [this] { return s_.bGaussBlur != 0; });
    t.add(
        cmd::EdgeDetect, QT_TRANSLATE_NOOP("MainFrame", "&Edge Detect"),
        [this] { toggleFilter(s_.bEdgeDetect, &QN_Usb2EdgeDetectPreview); }, {},
        [this] { return s_.bEdgeDetect != 0; });
    t.add(
        cmd::EmbossPreview, QT_TRANSLATE_NOOP("MainFrame", "Emboss &Preview"),
        [this] { toggleFilter(s_.bEmboss, &QN_Usb2EmbossPreview); }, {}, [this] { return s_.bEmboss != 0; });

    t.add(cmd::DetectNoise, QT_TRANSLATE_NOOP("MainFrame", "&Detect Noise"), [this] {
        if (!handle_) return;
        noiseDetected_ = true;
        QN_Usb2DetectNoisePixel(handle_);
    });
    t.add(
        cmd::RemovalNoise, QT_TRANSLATE_NOOP("MainFrame", "&Removal Noise"),
        [this] {
            if (!noiseDetected_) {
                MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("MainFrame", " Please Detect Noise First! ")));
                return;
            }
            noiseRemoval_ = !noiseRemoval_;
            if (handle_) QN_Usb2RemoveNoisePixel(handle_, noiseRemoval_ ? 1 : 0);
        },
        {}, [this] { return noiseRemoval_ && noiseDetected_; });
    t.add(cmd::FullScreen, QT_TRANSLATE_NOOP("MainFrame", "Full Screen"), [this] { toggleFullScreen(); });
}

void MainFrame::toggleFilter(int32_t& flag, int32_t (*fn)(CameraHandle, int32_t)) {
    flag = flag ? 0 : 1;
    fn(handle_, flag);
}

bool MainFrame::create() {
    started_ = connected_ = paused_ = blackWhite_ = false;
    try {
        raw_.assign(kRawBufferBytes, 0);
        rgb_.assign(kRgbBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        raw_.clear();
        rgb_.clear();
        MessageSink::current().inform(nullptr,
                                      tx(QT_TRANSLATE_NOOP("MainFrame", "Not enough memory for the frame buffers.")));
        return false;
    }
    CameraCallbacks::setTarget(this);
    ScanInfoStore store;
    store.read(s_);
    for (const QString& p : store.problems()) qWarning().noquote() << p;
    s_.cap.Mode = 0;
    s_.cap.Reserved = 0;
    s_.cap.Buffer = raw_.data();
    settingsRead_ = true;
    grabHeight_ = s_.cap.Height;
    grabWidth_ = s_.cap.Width;
    updateCommands();
    return true;
}

void MainFrame::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    Q_EMIT aboutToShutDown();
    // A frame that never read the store must not overwrite it with defaults.
    if (settingsRead_) {
        ScanInfoStore store;
        store.write(s_);
    }
    closeCamera();
    s_.cap.Buffer = nullptr;
    std::vector<unsigned char>().swap(rgb_);
    std::vector<unsigned char>().swap(raw_);
}

DocumentTemplate* MainFrame::findTemplate(int id) const {
    for (DocumentTemplate* t : templates_)
        if (t->id() == id) return t;
    return nullptr;
}

void MainFrame::setAppCommands(CommandTable* table) {
    appCommands_ = table;
    if (appCommands_) connect(appCommands_, &CommandTable::commandRan, this, &MainFrame::updateCommands);
}

void MainFrame::setStarted(bool on) {
    started_ = on;
    if (!on) paused_ = false;
    updateCommands();
    Q_EMIT stateChanged();
}

void MainFrame::setPaused(bool on) {
    paused_ = on;
    updateCommands();
    Q_EMIT stateChanged();
}

void MainFrame::setRecording(bool on) {
    recording_ = on;
    updateCommands();
    Q_EMIT stateChanged();
}

bool MainFrame::openCamera(const char* name) {
    if (connected_) return true;
    // A handle of our own: a failed call must never release a working one.
    CameraHandle h = nullptr;
    uint32_t ordinal = 0;
    if (QN_Usb2Init(name, &ordinal, &s_.cap, &h) != QN_STATUS_OK) {
        QN_Usb2Uninit(&h);
        MessageSink::current().inform(this, tx(QT_TRANSLATE_NOOP("MainFrame", "Can not open USB camera!")));
        return false;
    }
    handle_ = h;
    connected_ = true;
    updateCommands();
    Q_EMIT stateChanged();
    return true;
}

void MainFrame::closeCamera() {
    if (started_ && handle_) QN_Usb2Stop(handle_);
    started_ = paused_ = blackWhite_ = false;
    if (connected_) QN_Usb2Uninit(&handle_);
    handle_ = nullptr;
    connected_ = false;
    if (!shutDown_) {
        updateCommands();
        Q_EMIT stateChanged();
    }
}

void MainFrame::connectCamera() {
    if (!openCamera("Kestrel")) return;
    pushCapInfo();
    registerResultCallbacks(150);
    DocumentTemplate* video = findTemplate(cmd::VideoTemplate);
    QWidget* window = video ? video->openDocument(*this) : nullptr;
    if (auto* child = dynamic_cast<ChildWindow*>(window); child && child->commands()) {
        constexpr int kStart = 32771;
        child->commands()->run(kStart);
    }
}

void MainFrame::registerResultCallbacks(uint8_t exposureTarget) {
    QN_Usb2SetAwbCallBackFunction(handle_, s_.rTarget, s_.gTarget, s_.bTarget, &CameraCallbacks::whiteBalance,
                                  CameraCallbacks::whiteBalanceCell());
    QN_Usb2SetAeCallBackFunction(handle_, exposureTarget, &CameraCallbacks::exposure, CameraCallbacks::exposureCell());
}

void MainFrame::pushCapInfo() {
    QN_Usb2SetCapInfo(handle_, &s_.cap);
    noiseRemoval_ = noiseDetected_ = false;
    updateCommands();
}

void MainFrame::pushPartOfCapInfo() {
    QN_Usb2SetPartOfCapInfo(handle_, &s_.cap);
    noiseRemoval_ = noiseDetected_ = false;
    updateCommands();
}

void MainFrame::grabFrame() {
    grabHeight_ = s_.cap.Height;
    grabWidth_ = s_.cap.Width;
    s_.cap.Control &= static_cast<uint8_t>(~QN_CONTROL_DECIMATION);
    QN_Usb2GetRgbData(handle_, &s_.cap, rgbBuffer());
}

void MainFrame::setBlackWhite(bool on) {
    blackWhite_ = on;
    QN_Usb2SetBw(handle_, on ? 1 : 0);
    updateCommands();
}

void MainFrame::toggleFullScreen() {
    fullScreen_ = !fullScreen_;
    if (fullScreen_) {
        savedGeometry_ = saveGeometry();
        savedState_ = windowState();
        menuBar()->hide();
        showFullScreen();
        if (QScreen* sc = screen()) {
            const ViewWin whole{0, 0, sc->geometry().width(), sc->geometry().height()};
            QN_Usb2SetViewWin(handle_, &whole);
        }
    } else {
        menuBar()->show();
        setWindowState(savedState_ & ~Qt::WindowFullScreen);
        restoreGeometry(savedGeometry_);
        show();
        if (handle_) QN_Usb2ResetViewWin(handle_);
        if (ChildWindow* child = activeChild()) child->leaveFullScreen();
    }
    Q_EMIT fullScreenChanged(fullScreen_);
}

void MainFrame::applyLanguage(int choice) {
    language_.apply(choice);
    retranslate();
}

bool MainFrame::runCommand(int id) {
    if (ChildWindow* child = activeChild(); child && child->commands() && child->commands()->contains(id))
        return child->commands()->run(id);
    if (commands_->contains(id)) return commands_->run(id);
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
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    mdi_->setActiveSubWindow(sub);
    rebuildMenuBar();
    updateCommands();
    return sub;
}

QWidget* MainFrame::activeChildWidget() const {
    QMdiSubWindow* sub = mdi_->currentSubWindow();
    return sub ? sub->widget() : nullptr;
}

ChildWindow* MainFrame::activeChild() const { return dynamic_cast<ChildWindow*>(activeChildWidget()); }

void MainFrame::rebuildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->clear();
    const QList<QMenu*> menus = activeChild() ? activeChild()->menus() : QList<QMenu*>{};
    if (menus.isEmpty()) {
        bar->addMenu(cameraMenu_);
        bar->addMenu(languageMenu_);
    } else {
        for (QMenu* m : menus) bar->addMenu(m);
    }
}

void MainFrame::retranslate() {
    cameraMenu_->setTitle(tx(QT_TRANSLATE_NOOP("MainFrame", "&USB2.0 Camera")));
    languageMenu_->setTitle(tx(QT_TRANSLATE_NOOP("MainFrame", "&Language")));
    commands_->retranslate();
    if (appCommands_) appCommands_->retranslate();
    setWindowTitle(StringTable::text(StringTable::MainTitle));
}

void MainFrame::showResult() {
    lastResultText_ = QString::asprintf("R:%d, G:%d, B:%d, E:%d", s_.cap.Gain[0], s_.cap.Gain[1], s_.cap.Gain[2],
                                        static_cast<int>(s_.cap.Exposure));
    ChildWindow* child = activeChild();
    if (child && child->templateId() == cmd::VideoTemplate) child->showResultText(lastResultText_);
}

void MainFrame::onWhiteBalanceResult(quint32 word) {
    // The library has applied the gains already; they are only recorded.
    s_.cap.Gain[0] = static_cast<uint8_t>(word & 0xFF);
    s_.cap.Gain[1] = static_cast<uint8_t>((word >> 8) & 0xFF);
    s_.cap.Gain[2] = static_cast<uint8_t>((word >> 16) & 0xFF);
    showResult();
    Q_EMIT whiteBalanceResult(word);
}

void MainFrame::onExposureResult(quint32 exposure) {
    s_.cap.Exposure = exposure;
    showResult();
    Q_EMIT exposureResult(exposure);
}

void MainFrame::closeEvent(QCloseEvent* event) {
    mdi_->closeAllSubWindows();
    if (!mdi_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    shutdown();
    event->accept();
}

void MainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QMainWindow::changeEvent(event);
}

}  // namespace tarn::app
