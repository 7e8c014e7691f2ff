/*
 * Runs a time-lapse series from the live video stream. command() shows the dialog, saves its
 * values and calls start(). start() checks for an existing output, stores the frame size and
 * camera handle in atomics, starts the series object and registers onFrame as the session's frame
 * callback. onFrame runs on the capture thread and passes each frame, with its stamp when known,
 * to the series. On the GUI thread a kProgressMs timer refreshes the progress text and ends the
 * series when it reports done or failed. stop(), stopQuietly() and checkDone() all end through
 * finish(), which does nothing once running_ is false.
 */
#include "video/time_lapse_capture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <time.h>

#include <cmath>

#include "camera/camera_session.h"
#include "camera_stamp.h"
#include "shell/message_sink.h"
#include "video/capture_geometry.h"

namespace tarn::app {

namespace {

// Uses the "TimeLapseCapture" context, the same one the QT_TRANSLATE_NOOP markers name, so the
// extracted translations are found.
QString tx(const char* s) { return QCoreApplication::translate("TimeLapseCapture", s); }

// The inverse of the QFile::encodeName used in start(): turns a path handed back by the media
// layer into a QString.
QString fileName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The wall-clock time of a CLOCK_MONOTONIC instant.
QString clockTime(int64_t monotonicNs) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // How far the instant lies from now, negative when past. An instant 5 s after the current
    // reading gives 5 000 000 000 ns, so the shown time is the wall clock plus 5000 ms; the
    // division truncates to whole milliseconds.
    const int64_t ahead = monotonicNs - (int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    return QDateTime::currentDateTime().addMSecs(ahead / 1000000).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

TimeLapseCapture::TimeLapseCapture(CameraSession& camera)
    : camera_(camera), timer_(new QTimer(this)), guiThread_(std::this_thread::get_id()) {
    // The default runner shows the dialog modally. command() treats an empty runner like a
    // cancelled dialog.
    runDialog_ = [](TimeLapseDialog& d) { return d.exec() == QDialog::Accepted; };
    // The timer runs only between start() and finish(); checkDone also returns at once when no
    // series runs.
    connect(timer_, &QTimer::timeout, this, &TimeLapseCapture::checkDone);
    // The dialog opens with the values of the user's last series.
    QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
    s.beginGroup(QStringLiteral("TimeLapse"));
    // Each key falls back to the default in Values when it is absent. The count is read as
    // qlonglong, matching how command() writes it.
    values_.interval = s.value(QStringLiteral("Interval"), values_.interval).toDouble();
    values_.byDuration = s.value(QStringLiteral("ByDuration"), values_.byDuration).toBool();
    values_.count = s.value(QStringLiteral("Count"), qlonglong(values_.count)).toLongLong();
    values_.duration = s.value(QStringLiteral("Duration"), values_.duration).toDouble();
    values_.folder = s.value(QStringLiteral("Folder"), values_.folder).toString();
    values_.name = s.value(QStringLiteral("Name"), values_.name).toString();
    values_.format = s.value(QStringLiteral("Format"), values_.format).toInt();
    // When the session shuts down, the series ends without the summary message. A failed write
    // still gets its warning.
    connect(&camera_, &CameraSession::aboutToShutDown, this, &TimeLapseCapture::stopQuietly);
    // A camera that goes away is waited for: the shots due meanwhile are
    // missed, with their lines in the sidecar, and the series goes on when
    // it is back.
    connect(&camera_, &CameraSession::awayChanged, this, [this](bool away) {
        // The flag only records that the camera was away at some point during the run. start()
        // sets it afresh, and summary() uses it to explain missed shots.
        if (away && running_) cameraLost_ = true;
        showProgress();
    });
}

// The window closes the camera (and with it the callback) before it goes.
TimeLapseCapture::~TimeLapseCapture() {
    // Ends a running series without a summary. progress_ is a QPointer, so if its parent has
    // already destroyed the dialog, the delete sees null.
    stopQuietly();
    delete progress_;
}

void TimeLapseCapture::command(QWidget* parent) {
    // The same command toggles: while a series runs, it cancels that series and shows the summary.
    if (running_) {
        stop();
        return;
    }
    TimeLapseDialog dialog(values_, parent);
    // A missing runner or a cancelled dialog starts nothing, and values_ keeps the previous
    // entries.
    if (!runDialog_ || !runDialog_(dialog)) return;
    // The values are saved before start(), so they are kept for next time even when start() then
    // refuses.
    values_ = dialog.values();
    QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
    s.beginGroup(QStringLiteral("TimeLapse"));
    s.setValue(QStringLiteral("Interval"), values_.interval);
    s.setValue(QStringLiteral("ByDuration"), values_.byDuration);
    s.setValue(QStringLiteral("Count"), qlonglong(values_.count));
    s.setValue(QStringLiteral("Duration"), values_.duration);
    s.setValue(QStringLiteral("Folder"), values_.folder);
    s.setValue(QStringLiteral("Name"), values_.name);
    s.setValue(QStringLiteral("Format"), values_.format);
    start(values_, parent);
}

bool TimeLapseCapture::start(const TimeLapseDialog::Values& values, QWidget* parent) {
    // Refused without a message while a series runs or the session already records. This series
    // sets the same recording flag.
    if (running_ || camera_.recording()) return false;
    path_ = TimeLapseDialog::path(values);
    shots_ = TimeLapseDialog::shots(values);
    const std::string path = QFile::encodeName(path_).toStdString();
    const bool video = media::videoFormatOf(path).has_value();
    // For a video the file is the path itself; for pictures it is the file numbered 1. Only that
    // one file is checked, and one answer covers the whole series.
    const QString first = video ? path_ : fileName(media::numberedPath(path, 1));
    if (QFile::exists(first) &&
        !MessageSink::current().askYesNo(
            parent,
            tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "%1 already exists. Replace the files of this name?")).arg(first)))
        return false;
    // These values must be set before setFrameCallback below, because onFrame may run on the
    // capture thread as soon as it is registered.
    const auto size = CaptureGeometry::delivered(camera_.capInfo());
    width_.store(size.width);
    height_.store(size.height);
    handle_.store(camera_.handle());
    media::TimeLapse::Options options;
    // Seconds to nanoseconds, rounded: 0.01 s gives 10 000 000 ns.
    options.interval = std::chrono::nanoseconds(std::llround(values.interval * 1e9));
    options.count = uint64_t(shots_);
    std::string error;
    // On failure no callback is registered and running_ stays false, so the session is left as it
    // was.
    if (!series_.start(path, width_.load(), height_.load(), options, error)) {
        MessageSink::current().inform(parent, tx(QT_TRANSLATE_NOOP("TimeLapseCapture",
                                                                   "Cannot start the time-lapse "
                                                                   "into %1:\n%2"))
                                                  .arg(path_, QString::fromStdString(error)));
        return false;
    }
    // The pictures are numbered: the progress names the first of them.
    shown_ = video ? path_ : first + QStringLiteral(" ...");
    camera_.setFrameCallback(&TimeLapseCapture::onFrame, this);
    running_ = true;
    // Starts true when the camera is already away, so shots missed from the first one on are
    // blamed on its absence.
    cameraLost_ = camera_.away();
    camera_.setRecording(true);

    // Built on the first start and reused afterwards; later starts only refresh and show it.
    if (!progress_) {
        progress_ = new QDialog(parent);
        progress_->setWindowTitle(tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Time-Lapse")));
        progressText_ = new QLabel(progress_);
        progressText_->setObjectName(QStringLiteral("progress"));
        progressText_->setMinimumWidth(320);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, progress_);
        buttons->button(QDialogButtonBox::Cancel)->setText(tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Cancel")));
        // Cancel (and closing the window) ends the series; the shots stay.
        connect(buttons, &QDialogButtonBox::rejected, progress_, &QDialog::reject);
        // rejected comes both from Cancel and from closing the window; both end in stop(), with
        // the summary.
        connect(progress_, &QDialog::rejected, this, &TimeLapseCapture::stop);
        auto* layout = new QVBoxLayout(progress_);
        layout->addWidget(progressText_);
        layout->addWidget(buttons);
    }
    showProgress();
    progress_->show();
    timer_->start(kProgressMs);
    Q_EMIT runningChanged(true);
    return true;
}

QString TimeLapseCapture::statusText(const QString& separator) const {
    // Empty when idle, so callers can show it unconditionally.
    if (!running_) return {};
    // One snapshot, so that all the parts of the text agree.
    const auto st = series_.stats();
    QString text =
        tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Time-lapse: %1 of %2 shots taken")).arg(st.taken).arg(shots_);
    if (st.missed) text += separator + tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "%1 missed")).arg(st.missed);
    if (camera_.away())
        text += separator + tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "waiting for camera %1")).arg(camera_.serial());
    // A zero time leaves the "next shot" part out.
    if (st.nextShotNs)
        text += separator + tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "next shot at %1")).arg(clockTime(st.nextShotNs));
    return text;
}

void TimeLapseCapture::showProgress() {
    // Before the first start there is no label, so away changes update nothing.
    if (progressText_)
        progressText_->setText(
            tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Into %1\n%2")).arg(shown_, statusText(QStringLiteral("\n"))));
}

void TimeLapseCapture::checkDone() {
    if (!running_) return;
    showProgress();
    // waitDone with a zero timeout only polls. finish() then chooses between the summary and the
    // failure warning from what series_.stop() returns.
    if (series_.stats().failed || series_.waitDone(std::chrono::milliseconds(0))) finish(false, true);
}

void TimeLapseCapture::stop() { finish(true, true); }

void TimeLapseCapture::stopQuietly() { finish(true, false); }

void TimeLapseCapture::finish(bool cancelled, bool tell) {
    if (!running_) return;
    // Cleared first, so a timer tick or a shutdown arriving during or after the ending does
    // nothing.
    running_ = false;
    timer_->stop();
    // Waits for a frame being copied; the shots taken stay.
    const bool complete = series_.stop();
    // Cleared only after series_.stop() has returned.
    camera_.setRecording(false);
    if (progress_) progress_->hide();
    Q_EMIT runningChanged(false);
    if (complete) {
        // With tell false (stopQuietly) a complete series ends silently. Otherwise the summary
        // goes to the progress window's parent, or to no parent when that window is gone.
        if (tell)
            MessageSink::current().inform(progress_ ? progress_->parentWidget() : nullptr, summary(cancelled),
                                          tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Time-Lapse")));
        return;
    }
    // A failed write is reported whatever tell says, and without a parent widget.
    const auto st = series_.stats();
    MessageSink::current().warn(
        nullptr, tx(QT_TRANSLATE_NOOP("TimeLapseCapture",
                                      "The time-lapse into %1 has ended: a file could not be written.\n%2\n"
                                      "The %3 shots taken are kept; %4 lists every shot."))
                     .arg(path_, QString::fromStdString(st.error))
                     .arg(st.taken)
                     .arg(fileName(series_.frameLogPath())));
}

QString TimeLapseCapture::summary(bool cancelled) const {
    const auto st = series_.stats();
    QStringList lines;
    lines << (cancelled ? tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "The time-lapse was cancelled."))
                        : tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "The time-lapse has ended.")));
    lines << tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Shots taken: %1 of %2")).arg(st.taken).arg(shots_);
    // The reason for the drops depends on whether the camera was away at any time during the
    // series, not only at the end.
    if (st.missed) {
        const QString why = cameraLost_
                                ? tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "no picture came while camera %1 was away"))
                                      .arg(camera_.serial())
                                : tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "no picture came in time"));
        lines << tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Shots dropped: %1 (%2)")).arg(st.missed).arg(why);
    }
    const bool video = series_.isVideo();
    if (video)
        lines << tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "File: %1")).arg(QDir::toNativeSeparators(path_));
    else
        lines << tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Pictures: %1 in %2"))
                     .arg(QFileInfo(shown_.chopped(4)).fileName() + QStringLiteral(" ..."),
                          QDir::toNativeSeparators(QFileInfo(path_).absolutePath()));
    lines << tx(QT_TRANSLATE_NOOP("TimeLapseCapture", "Sidecar (every shot, taken or dropped): %1"))
                 .arg(QDir::toNativeSeparators(fileName(series_.frameLogPath())));
    return lines.join(QLatin1Char('\n'));
}

void TimeLapseCapture::onFrame(unsigned char* rgb, void* user) {
    auto* self = static_cast<TimeLapseCapture*>(user);
    // A still capture converts on the GUI thread, without sub-sampling: not
    // a frame of the stream.
    if (std::this_thread::get_id() == self->guiThread_) return;
    media::FrameStamp stamp;
    // When no stamp is known for the current frame, the series gets a null stamp.
    const bool known = media::stampOfCurrentFrame(self->handle_.load(std::memory_order_relaxed), stamp);
    self->series_.submit(rgb, self->width_.load(std::memory_order_relaxed),
                         self->height_.load(std::memory_order_relaxed), known ? &stamp : nullptr);
}

}  // namespace tarn::app
