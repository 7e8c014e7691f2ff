#pragma once
#include <QByteArray>
#include <QList>
#include <QMainWindow>

#include <cstdint>
#include <vector>

#include "qn_usb2.h"
#include "shell/frame_settings.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace tarn::app {

class ChildWindow;
class CommandTable;
class DocumentTemplate;
class LanguageSwitch;

// The multiple-document main window and owner of the camera connection:
// the handle, the capture settings, the switches and the frame buffers.
// Child windows reach it through CamApp::instance()->mainFrame().
class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr size_t kRawBufferBytes = size_t{QN_MAX_RAW_BYTES} + 512;
    static constexpr size_t kRgbBufferBytes = QN_MAX_RGB_BYTES;

    explicit MainFrame(LanguageSwitch& language, QWidget* parent = nullptr);
    ~MainFrame() override;

    // Window creation: buffers, then section "ScanInfo". False (after a
    // message) when the buffers cannot be had.
    bool create();
    // Window destruction: stops a recording (aboutToShutDown), writes
    // "ScanInfo", frees the buffers, stops and releases the camera. Once.
    void shutdown();

    void setTemplates(QList<DocumentTemplate*> templates) { templates_ = std::move(templates); }
    DocumentTemplate* findTemplate(int id) const;
    void setAppCommands(CommandTable* table);

    // ---- Camera state ----
    CameraHandle handle() const { return handle_; }
    bool connected() const { return connected_; }
    bool started() const { return started_; }
    bool paused() const { return paused_; }
    bool blackWhite() const { return blackWhite_; }
    bool whiteBalanceOn() const { return whiteBalanceOn_; }
    bool exposureOn() const { return exposureOn_; }
    bool noiseRemovalOn() const { return noiseRemoval_; }
    bool noiseDetected() const { return noiseDetected_; }
    bool recording() const { return recording_; }
    bool fullScreenOn() const { return fullScreen_; }
    uint32_t grabWidth() const { return grabWidth_; }
    uint32_t grabHeight() const { return grabHeight_; }
    // The live-video window reports its preview state; commands re-evaluate.
    void setStarted(bool on);
    void setPaused(bool on);
    void setRecording(bool on);

    FrameSettings& settings() { return s_; }
    CapInfo& capInfo() { return s_.cap; }
    unsigned char* rawBuffer() { return raw_.empty() ? nullptr : raw_.data(); }
    unsigned char* rgbBuffer() { return rgb_.empty() ? nullptr : rgb_.data(); }

    // QN_Usb2Init unless connected; on failure "Can not open USB camera!",
    // the half-built engine is released and the frame stays unconnected.
    bool openCamera(const char* name);
    // QN_Usb2Uninit (after stopping a running preview).
    void closeCamera();

    void pushCapInfo();
    void pushPartOfCapInfo();
    void grabFrame();
    void setBlackWhite(bool on);
    // Registers both result callbacks with the current targets; exposure
    // target given separately ("&Connect" uses 150, the white-point dialog ETarget).
    void registerResultCallbacks(uint8_t exposureTarget);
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
    ChildWindow* activeChild() const;
    QWidget* activeChildWidget() const;

    QString lastResultText() const { return lastResultText_; }

    // Queued hand-overs of the library's results (see CameraCallbacks).
    void onWhiteBalanceResult(quint32 word);
    void onExposureResult(quint32 exposure);

Q_SIGNALS:
    void stateChanged();
    void aboutToShutDown();
    void fullScreenChanged(bool on);
    void whiteBalanceResult(quint32 word);
    void exposureResult(quint32 exposure);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildCommands();
    void rebuildMenuBar();
    void retranslate();
    void showResult();
    void connectCamera();
    void toggleFilter(int32_t& flag, int32_t (*fn)(CameraHandle, int32_t));

    LanguageSwitch& language_;
    FrameSettings s_;
    CameraHandle handle_ = nullptr;
    bool connected_ = false;
    bool started_ = false;
    bool paused_ = false;
    bool blackWhite_ = false;
    bool whiteBalanceOn_ = false;
    bool exposureOn_ = false;
    bool noiseRemoval_ = false;
    bool noiseDetected_ = false;
    bool recording_ = false;
    bool fullScreen_ = false;
    bool shutDown_ = false;
    bool settingsRead_ = false;
    uint32_t grabWidth_ = 0;
    uint32_t grabHeight_ = 0;
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> rgb_;
    QByteArray savedGeometry_;
    Qt::WindowStates savedState_;
    QString lastResultText_;

    QMdiArea* mdi_;
    CommandTable* commands_;
    CommandTable* appCommands_ = nullptr;
    QMenu* cameraMenu_;
    QMenu* languageMenu_;
    QList<DocumentTemplate*> templates_;
};

}  // namespace tarn::app
