#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

#include "disk_space.h"
#include "qn_usb2.h"
#include "video_recorder.h"

class QWidget;

namespace tarn::app {

class CameraSession;

// "Save To Avi": the live picture into a video file, its format from the
// name (.avi uncompressed, .mkv lossless FFV1, .mp4 H.264), with the
// sidecar NAME.EXT.frames.csv. The library's frame callback hands each converted
// frame to a VideoRecorder, whose writer thread does the disk work. A
// failed write, or the camera going away, ends the recording at once with a
// message naming the file and the frames it holds.
//
// A member of the live-video window, which stops it before the camera
// closes; it stops too when the session shuts down. Threads: everything on the GUI thread but
// onFrame(), which the library calls on its capture thread (live frames) or
// inside a still capture on the GUI thread (skipped: another size).
class AviRecording : public QObject {
    Q_OBJECT
public:
    explicit AviRecording(CameraSession& camera);
    ~AviRecording() override;

    // The command: stops a recording, or asks for a file and starts one.
    void command(QWidget* parent);
    // Starts recording into path; false after a message when the file
    // cannot be written.
    bool start(const QString& path, QWidget* parent);
    void stop();
    bool recording() const { return recording_; }

    // The save dialog; returns the chosen path or an empty text. Default:
    // the save dialog with "Tarn.avi" and the three video filters. A name
    // without an extension gets the chosen filter's (".avi" for a chooser
    // that tells none).
    void setFileChooser(std::function<QString(QWidget*)> chooser) { choose_ = std::move(chooser); }
    media::VideoRecorder::Stats stats() const { return recorder_.stats(); }
    // "Recording 0:12  written 300  dropped 0  free 1.2 GB" while
    // recording, with a warning when the disk would fill within a minute;
    // else empty.
    QString statusText();

Q_SIGNALS:
    void recordingChanged(bool on);

private:
    static void onFrame(unsigned char* rgb, void* user);
    // The recorder ended on a failed write (queued from its thread).
    void onRecorderEnded();
    // Finishes the file; cameraLost says why when it was not asked for.
    void finish(bool cameraLost);
    // The frame size the library delivers now, read by onFrame().
    void publishFrameSize();

    CameraSession& camera_;
    media::VideoRecorder recorder_;
    std::function<QString(QWidget*)> choose_;
    QString chosenFilter_;  // the filter the default dialog was left on
    bool recording_ = false;
    QElapsedTimer clock_;
    const std::thread::id guiThread_;
    // Written on the GUI thread, read by onFrame() on the capture thread.
    std::atomic<uint32_t> liveWidth_{0}, liveHeight_{0};
    std::atomic<CameraHandle> handle_{nullptr};
    QString path_;
    media::DiskFillForecast forecast_;
};

}  // namespace tarn::app
