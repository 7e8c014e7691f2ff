#pragma once
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QWidget;

namespace tarn::media {
class FrameAverager;
}

namespace tarn::app {

class CameraSession;

// The still-capture commands of the live-video window: "&One Frame",
// "&Frames", "F&ilter Frame", "Auto &PhotoFlash" and "Save &Raw Frame...".
// Every picture goes into a new image window titled from its counter (the
// raw frame into a DNG file, a filtered picture also into a 16-bit TIFF
// when asked); every command leaves the capture settings as it found them.
//
// A member of the live-video window; the title counters are the main
// frame's, so they run from the program's start whichever live-video window
// is open. GUI thread only.
class StillCapture : public QObject {
    Q_OBJECT
public:
    // Opens an image window with a picture of bottom-up 24-bit rows,
    // `stride` bytes apart, stored with `pixelsPerMetre` as its resolution;
    // false when no window opened.
    using ImageOpener = std::function<bool(const unsigned char* rgb, int width, int height, int stride,
                                           const QString& title, int pixelsPerMetre)>;
    // The application's title counters: Capture, Continuous, (unused),
    // Filter, Snap Window.
    using Counters = std::array<int32_t, 5>;

    explicit StillCapture(CameraSession& camera);

    void setImageOpener(ImageOpener opener) { open_ = std::move(opener); }
    // Replaces the system's folder dialog of "Choose Path" (tests).
    void setFolderPicker(std::function<QString(QWidget*)> picker) { pickFolder_ = std::move(picker); }
    // The resolution of a picture taken at sub-sampling `decimation` (0:
    // none known).
    void setResolution(std::function<int(int decimation)> resolution) { resolution_ = std::move(resolution); }
    // Where the title counters live (the main frame's); own ones until set.
    void setCounters(Counters& counters) { counters_ = &counters; }

    void oneFrame(QWidget* parent);
    void frames(QWidget* parent);
    // Both end with startLive(): the preview runs again.
    void filterFrame(QWidget* parent, const std::function<void()>& startLive);
    void autoPhotoFlash(QWidget* parent, const std::function<void()>& startLive);
    // The raw mosaic of one frame at the full window into a DNG file the
    // user names.
    void saveRawFrame(QWidget* parent);

private:
    // "Camera ... was disconnected: the frame series stopped after ...".
    QString seriesStoppedText(int taken, int count) const;
    // The average at 16 bits per channel into a TIFF file at path.
    void saveAverage16(QWidget* parent, const media::FrameAverager& average, const QString& path, int w, int h);
    // The picture in the session's RGB buffer into a new window titled
    // text + counter (suffix "%1" or "-%1"); the counter counts the windows.
    // Without a resolution of the calibration the picture gets `fallback`.
    bool openPicture(int titleId, int32_t& counter, const char* suffix, int width, int height, int decimation = 1,
                     int fallback = 0);

    CameraSession& camera_;
    ImageOpener open_;
    std::function<QString(QWidget*)> pickFolder_;
    std::function<int(int)> resolution_;
    Counters ownCounters_{};
    Counters* counters_ = &ownCounters_;
};

}  // namespace tarn::app
