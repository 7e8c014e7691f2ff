#include "video/still_capture.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QProgressDialog>
#include <QStringList>

#include "camera/camera_session.h"
#include "frame_averager.h"
#include "shell/message_sink.h"
#include "shell/string_table.h"
#include "store/scan_info_store.h"
#include "video/capture_frame_dialog.h"
#include "video/filter_frame_dialog.h"

namespace tarn::app {

namespace {

QString tx(const char* s) { return QCoreApplication::translate("StillCapture", s); }

int strideOf(int width) { return (width * 3 + 3) & ~3; }

// A modal progress dialog for count steps that shows after half a second.
class Progress {
public:
    Progress(const QString& text, int count, QWidget* parent)
        : dialog_(text, tx(QT_TRANSLATE_NOOP("StillCapture", "Cancel")), 0, count, parent) {
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(500);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
    }
    // After step k (from 1): false when the user cancelled.
    bool step(int done) {
        dialog_.setValue(done);
        QCoreApplication::processEvents();
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};

}  // namespace

// 96 dots per inch; the other captures carry no resolution.
constexpr int kOneFramePixelsPerMetre = 3780;

StillCapture::StillCapture(CameraSession& camera) : camera_(camera) {}

bool StillCapture::openPicture(int titleId, int32_t& counter, const char* suffix, int width, int height,
                               int pixelsPerMetre) {
    const unsigned char* rgb = camera_.rgbBuffer();
    if (!open_ || !rgb || width <= 0 || height <= 0) return false;
    const QString title = StringTable::text(titleId) + QString::fromLatin1(suffix).arg(counter);
    if (!open_(rgb, width, height, strideOf(width), title, pixelsPerMetre)) return false;
    ++counter;
    return true;
}

void StillCapture::oneFrame(QWidget*) {
    const CapInfo& cap = camera_.capInfo();
    if (camera_.paused()) {
        // The frozen preview frame, at its sub-sampled size.
        const uint32_t d = CameraSession::decimation(cap.Control);
        camera_.grabPausedFrame();
        openPicture(StringTable::Capture, (*counters_)[0], "%1", int(cap.Width / d), int(cap.Height / d),
                    kOneFramePixelsPerMetre);
    } else {
        camera_.grabFrame();
        openPicture(StringTable::Capture, (*counters_)[0], "%1", int(camera_.grabWidth()), int(camera_.grabHeight()),
                    kOneFramePixelsPerMetre);
    }
}

void StillCapture::frames(QWidget* parent) {
    // The last choices, from the settings store.
    CaptureFrameDialog::Values last;
    {
        ScanInfoStore store;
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
    Progress progress(tx(QT_TRANSLATE_NOOP("StillCapture", "Capturing frames...")), v.count, parent);
    if (v.saveToDisk) {
        // One separator between the folder and the name, also for a root folder.
        QString base = QDir::fromNativeSeparators(v.folder);
        if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
        QStringList failed;
        for (int i = 0; i < v.count; ++i) {
            const QString path = base + v.fileName + QString::number(i) + QStringLiteral(".bmp");
            if (!camera_.saveFrameAsBmp(path)) failed << QDir::toNativeSeparators(path);
            if (!progress.step(i + 1)) break;
        }
        if (!failed.isEmpty())
            MessageSink::current().inform(parent,
                                          tx(QT_TRANSLATE_NOOP("StillCapture", "These files could not be written:")) +
                                              QStringLiteral("\n") + failed.join(QLatin1Char('\n')));
        return;
    }
    for (int i = 0; i < v.count; ++i) {
        camera_.grabFrame();
        openPicture(StringTable::Continuous, (*counters_)[1], "%1", int(camera_.grabWidth()),
                    int(camera_.grabHeight()));
        if (!progress.step(i + 1)) break;
    }
}

void StillCapture::filterFrame(QWidget* parent, const std::function<void()>& startLive) {
    {
        FilterFrameDialog dialog(4, parent);
        if (dialog.exec() == QDialog::Accepted) {
            const CapInfo& cap = camera_.capInfo();
            const int w = int(cap.Width), h = int(cap.Height);
            media::FrameAverager average;
            if (!average.reserve(size_t(strideOf(w)) * size_t(h))) {
                MessageSink::current().inform(parent, tx(QT_TRANSLATE_NOOP("StillCapture", "Insufficient Memory.")));
            } else {
                Progress progress(tx(QT_TRANSLATE_NOOP("StillCapture", "Averaging frames...")), dialog.count(), parent);
                for (int k = 0; k < dialog.count(); ++k) {
                    camera_.grabFrame();
                    average.add(camera_.rgbBuffer());
                    if (!progress.step(k + 1)) break;
                }
                // A cancelled average keeps the frames taken so far.
                average.average(camera_.rgbBuffer());
                if (average.count() > 0) openPicture(StringTable::Filter, (*counters_)[3], "%1", w, h);
            }
        }
    }
    if (startLive) startLive();
}

void StillCapture::autoPhotoFlash(QWidget*, const std::function<void()>& startLive) {
    camera_.stopPreview();
    camera_.autoFlash();
    const CapInfo& cap = camera_.capInfo();
    openPicture(StringTable::SnapWindow, (*counters_)[4], "-%1", int(cap.Width), int(cap.Height));
    if (startLive) startLive();
}

}  // namespace tarn::app
