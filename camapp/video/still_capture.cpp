/*
 * Takes still pictures from the camera session and hands each RGB frame to the open_ callback,
 * with a title, stride and pixels per metre. openPicture is the shared last step. It asks
 * resolution_ for a calibration at the frame's decimation, builds the title from a string-table
 * name and a per-command counter in counters_, and bumps the counter only when the picture opened.
 * The single frame, series, average, raw and flash commands differ in how they fill the camera's
 * buffer before that step. Series and averages run on the GUI thread with a Progress dialog and
 * stop early on cancel or when the camera goes away; their choices are kept in ScanInfoStore.
 */
#include "video/still_capture.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QStringList>

#include "camera/camera_session.h"
#include "camera_stamp.h"
#include "dng_writer.h"
#include "frame_averager.h"
#include "shell/message_sink.h"
#include "shell/string_table.h"
#include "store/scan_info_store.h"
#include "tiff16_writer.h"
#include "video/capture_frame_dialog.h"
#include "video/filter_frame_dialog.h"

namespace tarn::app {

namespace {

QString tx(const char* s) { return QCoreApplication::translate("StillCapture", s); }

// Three bytes per pixel, with each row padded to a multiple of four bytes: a width of 322 gives
// 966, rounded up to 968.
int strideOf(int width) { return (width * 3 + 3) & ~3; }

// The save dialog's name with one of the suffixes (any case), else with the
// first added, asking before that replaces a file; empty when cancelled.
QString askSaveName(QWidget* parent, const QString& proposed, const QString& filter, const QStringList& suffixes) {
    // With suffixes .tif and .tiff, "scan.TIFF" is returned as chosen, while "scan" goes to
    // confirmCompletedName as "scan.tif". suffixes must not be empty, since front() is used.
    MessageSink& sink = MessageSink::current();
    const QString chosen = sink.saveFileName(parent, proposed, filter);
    if (chosen.isEmpty()) return chosen;
    for (const QString& s : suffixes)
        if (chosen.endsWith(s, Qt::CaseInsensitive)) return chosen;
    return sink.confirmCompletedName(parent, chosen, chosen + suffixes.front());
}

// Writes the resolution into the header of the BMP file the library wrote;
// nothing to do without one.
bool setBmpResolution(const QString& path, int pixelsPerMetre) {
    if (pixelsPerMetre <= 0) return true;
    QFile f(path);
    // A file without the "BM" signature, or shorter than the 54 bytes of the BMP file and info
    // headers, is refused.
    if (!f.open(QIODevice::ReadWrite) || f.read(2) != "BM" || f.size() < 54) return false;
    char both[8];
    // The value is laid out least significant byte first and written twice. Offsets 38 and 42 hold
    // the info header's horizontal and vertical pixels-per-metre fields.
    for (int i = 0; i < 4; ++i) both[i] = both[i + 4] = char(uint32_t(pixelsPerMetre) >> (8 * i));
    return f.seek(38) && f.write(both, 8) == 8;
}

// A modal progress dialog for count steps that shows after half a second.
class Progress {
public:
    Progress(const QString& text, int count, QWidget* parent)
        : dialog_(text, tx(QT_TRANSLATE_NOOP("StillCapture", "Cancel")), 0, count, parent) {
        // Window-modal and shown only if the work lasts over half a second. Without auto close and
        // reset it stays up, even at the full count, until the Progress object is destroyed.
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(500);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
    }
    // After step k (from 1): false when the user cancelled.
    bool step(int done) {
        dialog_.setValue(done);
        // The loops run on the GUI thread, so events are processed here to repaint the dialog and
        // let its Cancel button register.
        QCoreApplication::processEvents();
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};

}  // namespace

// 96 dots per inch without a calibration; the other captures carry none then.
constexpr int kOneFramePixelsPerMetre = 3780;

StillCapture::StillCapture(CameraSession& camera) : camera_(camera) {}

bool StillCapture::openPicture(int titleId, int32_t& counter, const char* suffix, int width, int height, int decimation,
                               int fallback) {
    // A calibration for this decimation wins. Zero or less from resolution_, or no resolution_ at
    // all, falls back to fallback.
    const int calibrated = resolution_ ? resolution_(decimation) : 0;
    const int pixelsPerMetre = calibrated > 0 ? calibrated : fallback;
    const unsigned char* rgb = camera_.rgbBuffer();
    // Without a callback, a buffer or a positive size nothing opens, and the counter stays as it
    // was.
    if (!open_ || !rgb || width <= 0 || height <= 0) return false;
    // The suffix format receives the counter: "%1" with counter 3 appends "3", and "-%1" appends
    // "-3".
    const QString title = StringTable::text(titleId) + QString::fromLatin1(suffix).arg(counter);
    if (!open_(rgb, width, height, strideOf(width), title, pixelsPerMetre)) return false;
    // Counting only opened pictures keeps the numbering free of gaps.
    ++counter;
    return true;
}

void StillCapture::oneFrame(QWidget*) {
    const CapInfo& cap = camera_.capInfo();
    if (camera_.paused()) {
        // The frozen preview frame, at its sub-sampled size.
        const uint32_t d = QN_DecimationFactor(cap.Control);
        camera_.grabPausedFrame();
        // d is passed as the decimation so resolution_ can pick the calibration for that
        // sub-sampling; the live grab below counts as decimation 1.
        openPicture(StringTable::Capture, (*counters_)[0], "%1", int(cap.Width / d), int(cap.Height / d), int(d),
                    kOneFramePixelsPerMetre);
    } else {
        camera_.grabFrame();
        openPicture(StringTable::Capture, (*counters_)[0], "%1", int(camera_.grabWidth()), int(camera_.grabHeight()), 1,
                    kOneFramePixelsPerMetre);
    }
}

void StillCapture::frames(QWidget* parent) {
    // The last choices, from the settings store.
    CaptureFrameDialog::Values last;
    {
        ScanInfoStore store;
        // A stored count outside 1..100 is clamped before the dialog sees it. The file name is not
        // read from the store, so it starts from the dialog's default each time.
        last.count = std::clamp(store.readInt("FramesCount", last.count), CaptureFrameDialog::kMinCount,
                                CaptureFrameDialog::kMaxCount);
        last.saveToDisk = store.readInt("FramesSaveToDisk", 0) != 0;
        last.folder = store.readText("FramesFolder");
    }
    CaptureFrameDialog dialog(last, parent);
    if (pickFolder_) dialog.setFolderPicker(pickFolder_);
    if (dialog.exec() != QDialog::Accepted) return;
    const auto& v = dialog.values();
    {
        ScanInfoStore store;
        store.writeInt("FramesCount", v.count);
        store.writeInt("FramesSaveToDisk", v.saveToDisk ? 1 : 0);
        store.writeText("FramesFolder", v.folder);
    }
    // Created before the loop; with its half-second delay, a short series may never show it.
    Progress progress(tx(QT_TRANSLATE_NOOP("StillCapture", "Capturing frames...")), v.count, parent);
    // The series ends when the camera goes away, with what it has taken.
    if (v.saveToDisk) {
        // One separator between the folder and the name, also for a root folder.
        QString base = QDir::fromNativeSeparators(v.folder);
        if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
        QStringList written, failed;
        for (int i = 0; i < v.count && !camera_.away(); ++i) {
            // With folder "C:\pics" and name "Capture", frame 0 goes to "C:/pics/Capture0.bmp",
            // since indices start at 0.
            const QString path = base + v.fileName + QString::number(i) + QStringLiteral(".bmp");
            // The resolution is patched in after the library saves the file, using the
            // decimation-1 calibration; without one the header keeps what the library wrote.
            const bool ok = camera_.saveFrameAsBmp(path) && setBmpResolution(path, resolution_ ? resolution_(1) : 0);
            (ok ? written : failed) << QDir::toNativeSeparators(path);
            if (!progress.step(i + 1)) break;
        }
        // A disconnect is reported in place of the failure list. A cancel has no message of its
        // own, but failed files are still listed.
        if (camera_.away()) {
            QString text = seriesStoppedText(int(written.size()), v.count);
            if (!written.isEmpty())
                text += QStringLiteral("\n") +
                        tx(QT_TRANSLATE_NOOP("StillCapture", "The frames taken are in the files %1 to %2."))
                            .arg(written.first(), written.last());
            MessageSink::current().warn(parent, text);
        } else if (!failed.isEmpty()) {
            MessageSink::current().inform(parent,
                                          tx(QT_TRANSLATE_NOOP("StillCapture", "These files could not be written:")) +
                                              QStringLiteral("\n") + failed.join(QLatin1Char('\n')));
        }
        return;
    }
    int taken = 0;
    // Series pictures are numbered with counter slot 1.
    for (int i = 0; i < v.count && !camera_.away(); ++i) {
        // A frame the camera did not deliver is no picture of the series.
        if (camera_.grabFrame() && openPicture(StringTable::Continuous, (*counters_)[1], "%1", int(camera_.grabWidth()),
                                               int(camera_.grabHeight())))
            ++taken;
        if (!progress.step(i + 1)) break;
    }
    if (camera_.away()) MessageSink::current().warn(parent, seriesStoppedText(taken, v.count));
}

QString StillCapture::seriesStoppedText(int taken, int count) const {
    return tx(QT_TRANSLATE_NOOP("StillCapture",
                                "Camera %1 was disconnected: the frame series stopped after %2 of %3 frames."))
        .arg(camera_.serial())
        .arg(taken)
        .arg(count);
}

void StillCapture::filterFrame(QWidget* parent, const std::function<void()>& startLive) {
    // Only the 16-bit choice is remembered; the frame count starts at 4 every time.
    bool keep16 = ScanInfoStore().readInt("FilterKeep16", 0) != 0;
    {
        // The block ends the dialog, and the progress dialog inside it, before startLive runs.
        FilterFrameDialog dialog(4, parent, keep16);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        QString tiffPath;
        if (accepted) {
            keep16 = dialog.keep16();
            ScanInfoStore().writeInt("FilterKeep16", keep16 ? 1 : 0);
            // The TIFF name is asked before any frame is taken, so cancelling it costs no capture.
            if (keep16)
                tiffPath = askSaveName(parent, QStringLiteral("Filter.tif"),
                                       tx(QT_TRANSLATE_NOOP("StillCapture", "16-bit TIFF picture(*.tif *.tiff)")),
                                       {QStringLiteral(".tif"), QStringLiteral(".tiff")});
        }
        // Cancelling the file dialog cancels the command.
        if (accepted && (!keep16 || !tiffPath.isEmpty())) {
            const CapInfo& cap = camera_.capInfo();
            const int w = int(cap.Width), h = int(cap.Height);
            media::FrameAverager average;
            // One frame at the padded stride is requested; 640 x 480 gives 1920 x 480 = 921600
            // bytes.
            if (!average.reserve(size_t(strideOf(w)) * size_t(h))) {
                MessageSink::current().inform(parent, tx(QT_TRANSLATE_NOOP("StillCapture", "Insufficient Memory.")));
            } else {
                Progress progress(tx(QT_TRANSLATE_NOOP("StillCapture", "Averaging frames...")), dialog.count(), parent);
                // Frames the camera did not deliver stay out of the average;
                // it ends when the camera goes away.
                for (int k = 0; k < dialog.count() && !camera_.away(); ++k) {
                    // Each grab overwrites the camera's RGB buffer, so the frame is added before
                    // the next grab.
                    if (camera_.grabFrame()) average.add(camera_.rgbBuffer());
                    if (!progress.step(k + 1)) break;
                }
                // A cancelled average keeps the frames taken so far.
                average.average(camera_.rgbBuffer());
                // average() was handed the camera's RGB buffer, which openPicture then reads. When
                // no frame was added, nothing is opened or saved.
                if (average.count() > 0) {
                    // Filter pictures use counter slot 3 and the capture window's size, not a grab
                    // size.
                    openPicture(StringTable::Filter, (*counters_)[3], "%1", w, h);
                    if (!tiffPath.isEmpty()) saveAverage16(parent, average, tiffPath, w, h);
                }
            }
        }
    }
    // Runs on every path, including after a cancel or a refusal.
    if (startLive) startLive();
}

void StillCapture::saveAverage16(QWidget* parent, const media::FrameAverager& average, const QString& path, int w,
                                 int h) {
    std::vector<uint16_t> wide;
    try {
        // resize throws std::bad_alloc when the memory is not available; it is caught as
        // std::exception and reported.
        wide.resize(average.frameBytes());
    } catch (const std::exception&) {
        MessageSink::current().inform(parent, tx(QT_TRANSLATE_NOOP("StillCapture", "Insufficient Memory.")));
        return;
    }
    average.average16(wide.data());
    // The TIFF description records how many frames went in, e.g. "average of 4 frames, 16 bits per
    // channel".
    const std::string description = "average of " + std::to_string(average.count()) + " frames, 16 bits per channel";
    std::string error;
    if (!media::writeTiff16(QFile::encodeName(path).toStdString(), wide.data(), uint32_t(w), uint32_t(h),
                            size_t(strideOf(w)), description, "tarnapp", error))
        MessageSink::current().warn(
            parent,
            tx(QT_TRANSLATE_NOOP("StillCapture", "The 16-bit picture could not be written to %1."))
                .arg(QDir::toNativeSeparators(path)),
            QString::fromLocal8Bit(error.c_str()));
}

void StillCapture::saveRawFrame(QWidget* parent) {
    const QString path =
        askSaveName(parent, QStringLiteral("Raw.dng"), tx(QT_TRANSLATE_NOOP("StillCapture", "Raw frame DNG(*.dng)")),
                    {QStringLiteral(".dng")});
    if (path.isEmpty()) return;
    QN_FrameInfo info{};
    // Any status other than QN_STATUS_OK ends without a file, with the status number in the
    // details.
    if (const int status = camera_.grabRawFrame(info); status != QN_STATUS_OK) {
        MessageSink::current().warn(
            parent, tx(QT_TRANSLATE_NOOP("StillCapture", "The camera did not deliver a frame; nothing was written.")),
            QStringLiteral("status %1").arg(status));
        return;
    }
    const CapInfo& cap = camera_.capInfo();
    // With the orientation bit set, the mosaic's width and height are swapped relative to the
    // capture window.
    const bool transposed = cap.Control & QN_CONTROL_ORIENTATION;
    media::RawStill still;
    still.mosaic = camera_.rawBuffer();
    still.width = transposed ? cap.Height : cap.Width;
    still.height = transposed ? cap.Width : cap.Height;
    still.blueFirst = cap.Control & QN_CONTROL_PHASE;
    still.flipped = cap.Control & QN_CONTROL_FLIP;
    still.serial = camera_.serial().toStdString();
    still.software = "tarnapp";
    still.stamp = media::stampOf(info);
    std::string error;
    if (!media::writeDng(QFile::encodeName(path).toStdString(), still, error))
        MessageSink::current().warn(parent,
                                    tx(QT_TRANSLATE_NOOP("StillCapture", "The raw frame could not be written to %1."))
                                        .arg(QDir::toNativeSeparators(path)),
                                    QString::fromLocal8Bit(error.c_str()));
}

void StillCapture::autoPhotoFlash(QWidget*, const std::function<void()>& startLive) {
    // Preview stops before the flash capture. The picture takes the full capture-window size,
    // counter slot 4 and a "-%1" suffix, e.g. "-2".
    camera_.stopPreview();
    camera_.autoFlash();
    const CapInfo& cap = camera_.capInfo();
    openPicture(StringTable::SnapWindow, (*counters_)[4], "-%1", int(cap.Width), int(cap.Height));
    if (startLive) startLive();
}

}  // namespace tarn::app
