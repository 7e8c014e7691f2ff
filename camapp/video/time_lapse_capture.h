#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

#include "qn_usb2.h"
#include "time_lapse.h"
#include "video/time_lapse_dialog.h"

class QDialog;
class QLabel;
class QTimer;
class QWidget;

namespace tarn::app {

class CameraSession;

// "Time-Lapse...": asks for the series, then takes its shots from the live
// frames on a schedule of absolute times from the start, with a progress
// window (shots taken, time of the next) whose Cancel keeps what was
// taken. The pictures or the video file get the sidecar NAME.EXT.frames.csv. A
// failed write ends the series with a message naming the file; a camera
// that goes away is waited for.
//
// A member of the live-video window, like the AVI recording. Threads:
// everything on the GUI thread but onFrame(), which the library calls on
// its capture thread (and on the GUI thread inside a still capture:
// skipped).
class TimeLapseCapture : public QObject {
    Q_OBJECT
public:
    static constexpr int kProgressMs = 200;

    explicit TimeLapseCapture(CameraSession& camera);
    ~TimeLapseCapture() override;

    // The command: cancels a running series, or asks for one and starts it.
    void command(QWidget* parent);
    // Starts the series; false after a message when it cannot.
    bool start(const TimeLapseDialog::Values& values, QWidget* parent);
    // Cancel: ends the series, keeping the shots taken, and says what it holds.
    void stop();
    // The window or the camera goes: the same, with a message only when a
    // write failed.
    void stopQuietly();
    bool running() const { return running_; }
    media::TimeLapse::Stats stats() const { return series_.stats(); }
    // The progress window while running (for tests: its Cancel button).
    QDialog* progressWindow() const { return progress_; }
    // "Time-lapse: 3 of 10 shots taken, next shot at 10:22:05" while running
    // (its parts joined by separator); else empty.
    QString statusText(const QString& separator = QStringLiteral(", ")) const;

    // Runs the dialog; true when accepted. Default: its exec().
    void setDialogRunner(std::function<bool(TimeLapseDialog&)> runner) { runDialog_ = std::move(runner); }

Q_SIGNALS:
    void runningChanged(bool on);

private:
    static void onFrame(unsigned char* rgb, void* user);
    void showProgress();
    // Every shot served, or a failed write.
    void checkDone();
    void finish(bool cancelled, bool tell);
    // What the ended series holds: shots taken and dropped (and why), where
    // they are, the sidecar.
    QString summary(bool cancelled) const;

    CameraSession& camera_;
    media::TimeLapse series_;
    TimeLapseDialog::Values values_;
    std::function<bool(TimeLapseDialog&)> runDialog_;
    bool running_ = false;
    int64_t shots_ = 0;
    QString path_;
    QString shown_;            // the output as the progress names it
    bool cameraLost_ = false;  // the camera went away during the series
    QPointer<QDialog> progress_;
    QLabel* progressText_ = nullptr;
    QTimer* timer_;
    const std::thread::id guiThread_;
    // Written on the GUI thread before the callback is registered, read by
    // onFrame() on the capture thread.
    std::atomic<uint32_t> width_{0}, height_{0};
    std::atomic<CameraHandle> handle_{nullptr};
};

}  // namespace tarn::app
