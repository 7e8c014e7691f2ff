#pragma once
#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

#include "shell/child_window.h"
#include "video/avi_recording.h"
#include "video/motion_recording.h"
#include "video/still_capture.h"
#include "video/time_lapse_capture.h"

class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace tarn::app {

class CameraAwayOverlay;
class CameraSession;
class CommandTable;
class LiveAnalysis;
class MainFrame;
class ParamSetList;
class ParamSetModel;
class VideoDocument;
class VideoView;

// The live-video window: menu 132, toolbar 132 with the set and preset
// lists, the three-pane status bar, the two timers and the live commands.
// It acts on the camera through the main frame's CameraSession and keeps
// its bars, the sub-sampling divisor, the named-set list and the still
// capture and recording commands.
class VideoFrame : public QMainWindow, public ChildWindow {
    Q_OBJECT
public:
    static constexpr int kFrameRateMs = 2000;
    static constexpr int kContinuousExposureMs = 200000;
    static constexpr int kRecordStatusMs = 500;

    explicit VideoFrame(MainFrame& frame, QWidget* parent = nullptr);
    ~VideoFrame() override;

    // ChildWindow
    int templateId() const override;
    QList<QMenu*> menus() const override { return menus_; }
    CommandTable* commands() override { return commands_; }
    void showResultText(const QString& text) override;
    void leaveFullScreen() override;
    void startLive() override;
    void showPrompt(const QString& text) override;
    CameraSession* cameraSession() const override { return &camera_; }

    VideoDocument& document() const { return *document_; }
    VideoView& view() const { return *view_; }
    QComboBox* userSetBox() const { return userSetBox_; }
    QComboBox* presetBox() const { return presetBox_; }
    ParamSetModel& sets() const { return *sets_; }
    ParamSetList& setList() const;
    QToolBar* toolBar() const { return toolBar_; }
    StillCapture& stillCapture() { return still_; }
    LiveAnalysis& analysis() const { return *analysis_; }
    AviRecording& aviRecording() { return avi_; }
    TimeLapseCapture& timeLapse() { return timeLapse_; }
    MotionRecording& motionRecording() { return motion_; }
    // Where still captures open their pictures (the image window kind).
    void setImageOpener(std::function<bool(const unsigned char*, int, int, int, const QString&, int)> opener);
    // Pane 1 the frame rate, 2 the white-balance and exposure readout, 3 the
    // recording (elapsed, written, dropped), time-lapse or recording on motion.
    QString paneText(int pane) const;
    int scaleMode() const { return scaleMode_; }
    // The band over the picture while the camera is away (hidden otherwise);
    // null until the camera first went away.
    const CameraAwayOverlay* awayOverlay() const { return awayOverlay_; }
    int captureSizeIndex() const { return sizeIndex_; }

    // The timers' work, also run directly by tests.
    void showFrameRate();
    void continuousExposureTick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCommands();
    // The main frame's commands that act on a live window now act on this one.
    void claimFrameCommands();
    // The title names the camera shown.
    void showCameraName();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    // The camera went away (over the frozen picture and in the status bar)
    // or came back.
    void showCameraAway(bool away);
    QString awayText() const;
    void fillBoxes();

    void start();
    void chooseCaptureSize(int index);
    void chooseScaleMode(int scaleMode);
    void applySelectedSet();
    void applySelectedPreset();
    void enterFullScreen();
    void setBarsVisible(bool toolBarShown, bool statusBarShown);
    // Window destruction; once, and before the main frame goes.
    void teardown();

    MainFrame& frame_;
    CameraSession& camera_;
    StillCapture still_;
    AviRecording avi_;
    TimeLapseCapture timeLapse_;
    MotionRecording motion_;
    VideoDocument* document_;
    VideoView* view_;
    CommandTable* commands_;
    QList<QMenu*> menus_;
    QToolBar* toolBar_ = nullptr;
    QComboBox* userSetBox_ = nullptr;
    QComboBox* presetBox_ = nullptr;
    QLabel* ratePane_ = nullptr;
    QLabel* resultPane_ = nullptr;
    QLabel* recordPane_ = nullptr;
    QTimer* rateTimer_;
    QTimer* exposureTimer_;
    QTimer* recordTimer_;
    ParamSetModel* sets_;
    LiveAnalysis* analysis_ = nullptr;
    CameraAwayOverlay* awayOverlay_ = nullptr;
    QString defaultsPath_;
    int sizeIndex_ = -1;
    bool toolBarShown_ = true;
    bool statusBarShown_ = true;
    int scaleMode_ = 1;
    bool tornDown_ = false;
    bool placed_ = false;  // shown maximised once, on opening
};

}  // namespace tarn::app
