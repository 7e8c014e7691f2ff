/*
 * Connects the camera session to a MotionRecorder for record-on-motion. command() toggles: while
 * armed it calls stop(); otherwise it runs the dialog with the remembered values, saves them to
 * the settings and calls start(). start() opens the recorder, stores the frame size and handle for
 * the capture thread, and registers onFrame and onMotion. Those two feed the recorder from the
 * capture thread, while the 100 ms timer's poll() lets the recorder work on the GUI thread and
 * stops on failure. stop() undoes start() and warns when the files are incomplete.
 */
#include "video/motion_recording.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <time.h>

#include <cmath>
#include <type_traits>

#include "camera/camera_session.h"
#include "camera_stamp.h"
#include "shell/message_sink.h"
#include "video/capture_geometry.h"

namespace tarn::app {

namespace {

QString tx(const char* s) { return QCoreApplication::translate("MotionRecording", s); }

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Returns nanoseconds on the monotonic clock, which does not jump with wall-clock changes. For
    // example, 3 s and 250 ns give 3000000250.
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

MotionRecording::MotionRecording(CameraSession& camera)
    : camera_(camera), timer_(new QTimer(this)), guiThread_(std::this_thread::get_id()) {
    // onMotion turns the address of sink_.result back into the MotionSink. That cast relies on
    // result being the first member of a standard-layout struct.
    static_assert(std::is_standard_layout_v<MotionSink>);
    sink_.self = this;
    runDialog_ = [](MotionRecordDialog& d) { return d.exec() == QDialog::Accepted; };
    // The dialog opens with the values the user last chose.
    {
        QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
        s.beginGroup(QStringLiteral("RecordOnMotion"));
        // Missing keys fall back to the Values defaults: 2 s before, 2 s after, and a file per
        // event.
        values_.pre = s.value(QStringLiteral("Before"), values_.pre).toDouble();
        values_.post = s.value(QStringLiteral("After"), values_.post).toDouble();
        values_.path = s.value(QStringLiteral("Path"), values_.path).toString();
        values_.appendToOne = s.value(QStringLiteral("AppendToOne"), values_.appendToOne).toBool();
    }
    connect(timer_, &QTimer::timeout, this, &MotionRecording::poll);
    // Disarms as soon as the camera announces its shutdown.
    connect(&camera_, &CameraSession::aboutToShutDown, this, &MotionRecording::stop);
}

// The window closes the camera (and with it the callbacks) before it goes.
MotionRecording::~MotionRecording() { stop(); }

uint32_t MotionRecording::liveRate() const {
    const float rate = camera_.frameRate();
    // Rounds up, so 7.5 frames/s counts as 8. A rate below 1, a huge rate, or NaN (where every
    // comparison is false) gives 10.
    return rate >= 1.0f && rate < 1.0e5f ? uint32_t(std::ceil(rate)) : 10;
}

void MotionRecording::command(QWidget* parent) {
    if (armed_) {
        stop();
        return;
    }
    // The dialog gets the size after sub-sampling, which is the size of the frames that will be
    // recorded, so its memory estimate matches.
    const auto size = CaptureGeometry::delivered(camera_.capInfo());
    MotionRecordDialog dialog(values_, size.width, size.height, liveRate(), parent);
    if (!runDialog_ || !runDialog_(dialog)) return;
    values_ = dialog.values();
    {
        QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
        s.beginGroup(QStringLiteral("RecordOnMotion"));
        s.setValue(QStringLiteral("Before"), values_.pre);
        s.setValue(QStringLiteral("After"), values_.post);
        s.setValue(QStringLiteral("Path"), values_.path);
        s.setValue(QStringLiteral("AppendToOne"), values_.appendToOne);
    }
    start(values_, parent);
}

bool MotionRecording::start(const MotionRecordDialog::Values& values, QWidget* parent) {
    // Refuses a second arming, and also arming while another recording of this camera runs.
    if (armed_ || camera_.recording()) return false;
    const auto size = CaptureGeometry::delivered(camera_.capInfo());
    // Stored before the callbacks are registered below, so the capture thread reads this size from
    // the first frame on.
    width_.store(size.width);
    height_.store(size.height);
    handle_.store(camera_.handle());
    media::MotionRecorder::Options options;
    options.preSeconds = values.pre;
    options.postSeconds = values.post;
    options.appendToOne = values.appendToOne;
    options.rate = liveRate();
    std::string error;
    // On failure nothing has been registered yet, so the camera stays as it was and only the
    // message is shown.
    if (!recorder_.start(QFile::encodeName(values.path).toStdString(), width_.load(), height_.load(), options, error)) {
        MessageSink::current().inform(parent, tx(QT_TRANSLATE_NOOP("MotionRecording", "Cannot record into %1:\n%2"))
                                                  .arg(values.path, QString::fromStdString(error)));
        return false;
    }
    values_ = values;
    camera_.setFrameCallback(&MotionRecording::onFrame, this);
    // The library writes each motion result into sink_.result and hands that address back to
    // onMotion.
    camera_.detectMotion(&MotionRecording::onMotion, &sink_.result);
    armed_ = true;
    camera_.setRecording(true);
    timer_->start(kPollMs);
    Q_EMIT armedChanged(true);
    return true;
}

void MotionRecording::stop() {
    if (!armed_) return;
    armed_ = false;
    timer_->stop();
    // Motion reports are switched off before the recorder finishes its event. recorder_.stop()
    // returns false when not everything could be written.
    camera_.detectMotion(nullptr, nullptr);
    // Finishes the event being written.
    const bool complete = recorder_.stop();
    camera_.setRecording(false);
    Q_EMIT armedChanged(false);
    if (complete) return;
    // The warning names the last event's file, index events - 1, or index 0 when no event had
    // started.
    const auto st = recorder_.stats();
    MessageSink::current().warn(
        nullptr,
        tx(QT_TRANSLATE_NOOP("MotionRecording",
                             "The recording on motion has ended: %1 could not be written.\n"
                             "The files hold %2 frames and can be played."))
            .arg(QFile::decodeName(QByteArray::fromStdString(recorder_.eventPath(st.events ? st.events - 1 : 0))))
            .arg(st.written),
        QString::fromStdString(st.error));
}

void MotionRecording::poll() {
    // Timer ticks after stop() are ignored. A failure reported by the recorder disarms, and stop()
    // then warns.
    if (!armed_) return;
    recorder_.poll();
    if (recorder_.stats().failed) stop();
}

QString MotionRecording::statusText() const {
    if (!armed_) return {};
    const auto st = recorder_.stats();
    // Event numbers count from 1 and eventPath indices from 0, so event 2 is written to
    // eventPath(1).
    if (st.recording)
        return tx(QT_TRANSLATE_NOOP("MotionRecording", "Recording event %1 into %2"))
            .arg(st.events)
            .arg(QFile::decodeName(QByteArray::fromStdString(recorder_.eventPath(st.events - 1))));
    return tx(QT_TRANSLATE_NOOP("MotionRecording", "Armed: waiting for motion (%1 events recorded)")).arg(st.events);
}

void MotionRecording::onFrame(unsigned char* rgb, void* user) {
    auto* self = static_cast<MotionRecording*>(user);
    // A still capture converts on the GUI thread, without sub-sampling: not
    // a frame of the stream.
    if (std::this_thread::get_id() == self->guiThread_) return;
    const uint32_t w = self->width_.load(std::memory_order_relaxed), h = self->height_.load(std::memory_order_relaxed);
    media::FrameStamp stamp;
    // Without a stamp from the library, the frame gets the current monotonic time and the size
    // stored at arming.
    if (!media::stampOfCurrentFrame(self->handle_.load(std::memory_order_relaxed), stamp)) {
        stamp.monotonicNs = monotonicNow();
        stamp.width = w;
        stamp.height = h;
    }
    self->recorder_.submit(rgb, w, h, stamp);
}

void MotionRecording::onMotion(uint32_t* result) {
    if (!result) return;
    // Valid only for the pointer registered through detectMotion, which is &sink_.result.
    auto* sink = reinterpret_cast<MotionSink*>(result);
    // A nonzero result means motion. The time is taken here because the report carries none.
    sink->self->recorder_.motion(*result != 0, monotonicNow());
}

}  // namespace tarn::app
