#include "video/avi_recording.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

#include "camera/camera_session.h"
#include "camera_stamp.h"
#include "shell/message_sink.h"
#include "video_format.h"

namespace tarn::app {

namespace {

QString tx(const char* s) { return QCoreApplication::translate("AviRecording", s); }

}  // namespace

AviRecording::AviRecording(CameraSession& camera) : camera_(camera), guiThread_(std::this_thread::get_id()) {
    choose_ = [this](QWidget* parent) {
        return MessageSink::current().saveFileName(
            parent, QStringLiteral("Tarn.avi"),
            tx(QT_TRANSLATE_NOOP("AviRecording", "Avi File(*.avi)")) + QStringLiteral(";;") +
                tx(QT_TRANSLATE_NOOP("AviRecording", "Lossless FFV1 Matroska(*.mkv)")) + QStringLiteral(";;") +
                tx(QT_TRANSLATE_NOOP("AviRecording", "Compressed H.264 MP4(*.mp4)")),
            &chosenFilter_);
    };
    // The camera goes at shutdown: the file is finished first.
    connect(&camera_, &CameraSession::aboutToShutDown, this, &AviRecording::stop);
    connect(&camera_, &CameraSession::stateChanged, this, &AviRecording::publishFrameSize);
    // What was written stays a whole file; the camera coming back does not
    // start a new one.
    connect(&camera_, &CameraSession::awayChanged, this, [this](bool away) {
        if (away) finish(true);
    });
}

// The window closes the camera (and with it the callback) before it goes.
AviRecording::~AviRecording() { stop(); }

void AviRecording::command(QWidget* parent) {
    if (recording_) {
        stop();
        return;
    }
    chosenFilter_.clear();
    const QString named = choose_ ? choose_(parent) : QString();
    if (named.isEmpty()) return;
    QString path = named;
    // A name without an extension gets the chosen filter's, as pictures do.
    if (QFileInfo(named).suffix().isEmpty()) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(\\*(\\.\\w+)\\)")).match(chosenFilter_);
        path = named + (m.hasMatch() ? m.captured(1) : QStringLiteral(".avi"));
        if (named.endsWith(QLatin1Char('.'))) path.remove(named.size() - 1, 1);
        path = MessageSink::current().confirmCompletedName(parent, named, path);
        if (path.isEmpty()) return;
    }
    if (!media::videoFormatOf(QFile::encodeName(path).toStdString())) {
        MessageSink::current().inform(
            parent,
            tx(QT_TRANSLATE_NOOP("AviRecording",
                                 " File Name Error! The file name must end in \".avi\", \".mkv\" or \".mp4\".")));
        return;
    }
    start(path, parent);
}

void AviRecording::publishFrameSize() {
    const CapInfo& cap = camera_.capInfo();
    const uint32_t d = QN_DecimationFactor(cap.Control);
    liveWidth_.store(cap.Width / d, std::memory_order_relaxed);
    liveHeight_.store(cap.Height / d, std::memory_order_relaxed);
}

bool AviRecording::start(const QString& path, QWidget* parent) {
    if (recording_) return false;
    publishFrameSize();
    const uint32_t width = liveWidth_.load(), height = liveHeight_.load();
    media::VideoRecorder::Options options;
    // The live rate, truncated, is what the file says until the recorder has
    // measured the frames' own mean rate; none yet (no preview has run): the
    // recorder's default instead of rate 0.
    const float rate = camera_.frameRate();
    options.rate = rate >= 1.0f && rate < 1.0e6f ? uint32_t(std::trunc(rate)) : 0;
    // From the writer thread to this one; the recorder (a member) stops
    // before this object goes, so the queued call finds it.
    options.onEnded = [this] { QMetaObject::invokeMethod(this, &AviRecording::onRecorderEnded, Qt::QueuedConnection); };
    handle_.store(camera_.handle());
    std::string error;
    if (!recorder_.start(QFile::encodeName(path).toStdString(), width, height, options, error)) {
        MessageSink::current().inform(parent, tx(QT_TRANSLATE_NOOP("AviRecording", "Cannot record into %1:\n%2"))
                                                  .arg(path, QString::fromStdString(error)));
        return false;
    }
    // Registered for every recording: a camera opened again has a new handle.
    camera_.setFrameCallback(&AviRecording::onFrame, this);
    recording_ = true;
    path_ = path;
    forecast_.reset();
    clock_.start();
    camera_.setRecording(true);
    Q_EMIT recordingChanged(true);
    return true;
}

void AviRecording::stop() { finish(false); }

void AviRecording::finish(bool cameraLost) {
    if (!recording_) return;
    recording_ = false;
    // Waits for a frame being handed over; the file is finished after it.
    const bool complete = recorder_.stop();
    camera_.setRecording(false);
    Q_EMIT recordingChanged(false);
    if (complete && !cameraLost) return;
    const auto st = recorder_.stats();
    const QString log = QFile::decodeName(QByteArray::fromStdString(recorder_.frameLogPath()));
    if (!complete) {
        MessageSink::current().warn(
            nullptr,
            tx(QT_TRANSLATE_NOOP("AviRecording",
                                 "The recording into %1 has ended: the file could not be written.\n"
                                 "It holds the first %2 frames and can be played; %3 lists every frame."))
                .arg(path_)
                .arg(st.written)
                .arg(log),
            QString::fromStdString(st.error));
        return;
    }
    MessageSink::current().warn(nullptr,
                                tx(QT_TRANSLATE_NOOP("AviRecording",
                                                     "The recording into %1 has ended: camera %2 was disconnected.\n"
                                                     "It holds %3 frames and can be played; %4 lists every frame."))
                                    .arg(path_, camera_.serial())
                                    .arg(st.written)
                                    .arg(log));
}

void AviRecording::onRecorderEnded() {
    // The live picture goes on; only the recording stops.
    stop();
}

void AviRecording::onFrame(unsigned char* rgb, void* user) {
    auto* self = static_cast<AviRecording*>(user);
    // A still capture converts on the GUI thread, without sub-sampling: not
    // a frame of the stream.
    if (std::this_thread::get_id() == self->guiThread_) return;
    media::FrameStamp stamp;
    const bool known = media::stampOfCurrentFrame(self->handle_.load(std::memory_order_relaxed), stamp);
    self->recorder_.submit(rgb, self->liveWidth_.load(std::memory_order_relaxed),
                           self->liveHeight_.load(std::memory_order_relaxed), known ? &stamp : nullptr);
}

QString AviRecording::statusText() {
    if (!recording_) return {};
    const auto s = recorder_.stats();
    const qint64 ms = clock_.elapsed();
    const qint64 seconds = ms / 1000;
    QString text = tx(QT_TRANSLATE_NOOP("AviRecording", "Recording %1:%2  written %3  dropped %4"))
                       .arg(seconds / 60)
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                       .arg(s.written)
                       .arg(s.dropped);
    const auto free = media::freeBytesAt(recorder_.path());
    if (!free) return text;
    text += QStringLiteral("  ") +
            tx(QT_TRANSLATE_NOOP("AviRecording", "free %1")).arg(QLocale().formattedDataSize(qint64(*free)));
    forecast_.sample(double(ms) / 1000.0, s.bytes);
    const auto left = forecast_.secondsLeft(*free);
    if (left && *left < media::DiskFillForecast::kWarnSeconds)
        text += QStringLiteral("  ") + tx(QT_TRANSLATE_NOOP("AviRecording", "DISK FULL IN %1 s")).arg(qint64(*left));
    return text;
}

}  // namespace tarn::app
