#include "video/avi_recording.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>

#include <cmath>

#include "camera/camera_session.h"
#include "shell/message_sink.h"

namespace tarn::app {

namespace {

QString tx(const char* s) { return QCoreApplication::translate("AviRecording", s); }

}  // namespace

AviRecording::AviRecording(CameraSession& camera) : camera_(camera), guiThread_(std::this_thread::get_id()) {
    choose_ = [](QWidget* parent) {
        return QFileDialog::getSaveFileName(parent, QString(), QStringLiteral("Tarn.avi"),
                                            tx(QT_TRANSLATE_NOOP("AviRecording", "Avi File(*.avi)")));
    };
    // The camera goes at shutdown: the file is finished first.
    connect(&camera_, &CameraSession::aboutToShutDown, this, &AviRecording::stop);
    connect(&camera_, &CameraSession::stateChanged, this, &AviRecording::publishFrameSize);
}

// The window closes the camera (and with it the callback) before it goes.
AviRecording::~AviRecording() { stop(); }

void AviRecording::command(QWidget* parent) {
    if (recording_) {
        stop();
        return;
    }
    const QString path = choose_ ? choose_(parent) : QString();
    if (path.isEmpty()) return;
    if (path.right(3).toLower() != QLatin1String("avi")) {
        MessageSink::current().inform(
            parent, tx(QT_TRANSLATE_NOOP("AviRecording", " File Name Error! The file name must end in \".avi\".")));
        return;
    }
    start(path, parent);
}

void AviRecording::publishFrameSize() {
    const CapInfo& cap = camera_.capInfo();
    const uint32_t d = CameraSession::decimation(cap.Control);
    liveWidth_.store(cap.Width / d, std::memory_order_relaxed);
    liveHeight_.store(cap.Height / d, std::memory_order_relaxed);
}

bool AviRecording::start(const QString& path, QWidget* parent) {
    if (recording_) return false;
    publishFrameSize();
    const uint32_t width = liveWidth_.load(), height = liveHeight_.load();
    media::AviRecorder::Options options;
    // The measured rate, truncated; none yet (no preview has run): the
    // recorder measures the frames' own rate instead of writing rate 0.
    const float rate = camera_.frameRate();
    options.rate = rate >= 1.0f && rate < 1.0e6f ? uint32_t(std::trunc(rate)) : 0;
    std::string error;
    if (!recorder_.start(QFile::encodeName(path).toStdString(), width, height, options, error)) {
        MessageSink::current().inform(parent, tx(QT_TRANSLATE_NOOP("AviRecording", "Cannot record into %1:\n%2"))
                                                  .arg(path, QString::fromStdString(error)));
        return false;
    }
    // Registered for every recording: a camera opened again has a new handle.
    camera_.setFrameCallback(&AviRecording::onFrame, this);
    recording_ = true;
    clock_.start();
    camera_.setRecording(true);
    Q_EMIT recordingChanged(true);
    return true;
}

void AviRecording::stop() {
    if (!recording_) return;
    recording_ = false;
    // Waits for a frame being handed over; the file is finished after it.
    const bool complete = recorder_.stop();
    camera_.setRecording(false);
    Q_EMIT recordingChanged(false);
    if (!complete)
        MessageSink::current().inform(nullptr, tx(QT_TRANSLATE_NOOP("AviRecording", "The recording is incomplete: %1"))
                                                   .arg(QString::fromStdString(recorder_.stats().error)));
}

void AviRecording::onFrame(unsigned char* rgb, void* user) {
    auto* self = static_cast<AviRecording*>(user);
    // A still capture converts on the GUI thread, without sub-sampling: not
    // a frame of the stream.
    if (std::this_thread::get_id() == self->guiThread_) return;
    self->recorder_.submit(rgb, self->liveWidth_.load(std::memory_order_relaxed),
                           self->liveHeight_.load(std::memory_order_relaxed));
}

QString AviRecording::statusText() const {
    if (!recording_) return {};
    const auto s = recorder_.stats();
    const qint64 seconds = clock_.elapsed() / 1000;
    return tx(QT_TRANSLATE_NOOP("AviRecording", "Recording %1:%2  written %3  dropped %4"))
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(s.written)
        .arg(s.dropped);
}

}  // namespace tarn::app
