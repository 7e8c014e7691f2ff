#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

#include "avi_recorder.h"

class QWidget;

namespace tarn::app {

class CameraSession;

// "Save To Avi": the live picture into an uncompressed AVI file. The
// library's frame callback hands each converted frame to an AviRecorder,
// whose writer thread does the disk work.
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
    // the platform's dialog with "Tarn.avi" and the "Avi File" filter.
    void setFileChooser(std::function<QString(QWidget*)> chooser) { choose_ = std::move(chooser); }
    media::AviRecorder::Stats stats() const { return recorder_.stats(); }
    // "Recording 0:12  written 300  dropped 0" while recording, else empty.
    QString statusText() const;

Q_SIGNALS:
    void recordingChanged(bool on);

private:
    static void onFrame(unsigned char* rgb, void* user);
    // The frame size the library delivers now, read by onFrame().
    void publishFrameSize();

    CameraSession& camera_;
    media::AviRecorder recorder_;
    std::function<QString(QWidget*)> choose_;
    bool recording_ = false;
    QElapsedTimer clock_;
    const std::thread::id guiThread_;
    std::atomic<uint32_t> liveWidth_{0}, liveHeight_{0};
};

}  // namespace tarn::app
