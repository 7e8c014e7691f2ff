#pragma once
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "motion_recorder.h"
#include "qn_usb2.h"
#include "video/motion_record_dialog.h"

class QTimer;
class QWidget;

namespace tarn::app {

class CameraSession;

// "Record on Motion...": asks for the times and the file, switches the
// library's motion detection on and keeps the last seconds of live frames
// in memory; motion writes them and the frames that follow until the
// scene has been still for the time after, into a numbered file per event
// or one file. Choosing the command again disarms it.
//
// A member of the live-video window, like the AVI recording. Threads:
// everything on the GUI thread but onFrame() and onMotion(), which the
// library calls on its capture thread.
class MotionRecording : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 100;

    explicit MotionRecording(CameraSession& camera);
    ~MotionRecording() override;

    // The command: disarms, or asks for the settings and arms.
    void command(QWidget* parent);
    // Arms; false after a message when it cannot.
    bool start(const MotionRecordDialog::Values& values, QWidget* parent);
    void stop();
    bool armed() const { return armed_; }
    media::MotionRecorder::Stats stats() const { return recorder_.stats(); }
    // "Armed: waiting for motion" or "Recording event 2 into ..." while
    // armed; else empty.
    QString statusText() const;

    // Runs the dialog; true when accepted. Default: its exec().
    void setDialogRunner(std::function<bool(MotionRecordDialog&)> runner) { runDialog_ = std::move(runner); }

Q_SIGNALS:
    void armedChanged(bool on);

private:
    static void onFrame(unsigned char* rgb, void* user);
    static void onMotion(uint32_t* result);
    void poll();
    uint32_t liveRate() const;

    // The library's motion reports carry only the result word, so it is the
    // first member: its address leads back to this object.
    struct MotionSink {
        uint32_t result = 0;  // written by the capture thread only
        MotionRecording* self = nullptr;
    };

    CameraSession& camera_;
    media::MotionRecorder recorder_;
    MotionSink sink_;
    MotionRecordDialog::Values values_;
    std::function<bool(MotionRecordDialog&)> runDialog_;
    bool armed_ = false;
    QTimer* timer_;
    const std::thread::id guiThread_;
    // Written on the GUI thread before the callbacks are registered, read
    // on the capture thread.
    std::atomic<uint32_t> width_{0}, height_{0};
    std::atomic<CameraHandle> handle_{nullptr};
};

}  // namespace tarn::app
