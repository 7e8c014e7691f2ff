#pragma once
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "qn_usb2.h"
#include "store/frame_settings.h"

class QWidget;

namespace tarn::app {

class ScanInfoStore;

// The one camera of the application: the handle, the capture settings and
// live switches (section "ScanInfo"), the raw and RGB buffers, the preview's
// states and the results the library hands back. The only code of the
// application that calls the SDK; windows and dialogs act through it and
// follow its signals. Lives on the GUI thread; only the result callbacks
// (CameraCallbacks) come from library threads, queued.
class CameraSession : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kRawBufferBytes = size_t{QN_MAX_RAW_BYTES} + 512;
    static constexpr size_t kRgbBufferBytes = QN_MAX_RGB_BYTES;
    enum class Filter { Sharp, Mean, GaussBlur, EdgeDetect, Emboss };

    explicit CameraSession(QObject* parent = nullptr);
    ~CameraSession() override;
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Reserves both buffers; false when memory is short.
    bool allocate();
    // Reads section "ScanInfo" (or the camera's own group) into the
    // settings; problems go to the log.
    void load(ScanInfoStore& store, const QString& serial = {});
    // Writes it back, if it was ever read. False when the store refused.
    bool save(ScanInfoStore& store);
    // Stops and releases the camera and frees the buffers. Once.
    void shutdown();

    // ---- State ----
    bool connected() const { return connected_; }
    bool started() const { return started_; }
    bool paused() const { return paused_; }
    bool live() const { return started_ && !paused_; }
    bool blackWhite() const { return blackWhite_; }
    bool whiteBalanceOn() const { return whiteBalanceOn_; }
    bool exposureOn() const { return exposureOn_; }
    bool noiseRemovalOn() const { return noiseRemoval_; }
    bool noiseDetected() const { return noiseDetected_; }
    bool recording() const { return recording_; }
    // The camera held was unplugged and has not come back yet.
    bool away() const { return away_; }
    bool isLoaded() const { return loaded_; }
    // For tests and tools that read back what the library holds.
    CameraHandle handle() const { return handle_; }
    // The serial of the camera held, or of the one held last; empty when it
    // has none.
    const QString& serial() const { return serial_; }
    // Serials of the attached cameras nobody holds, in the library's order.
    static QStringList freeCameras();
    // The version of the camera library this process runs with ("1.5.0").
    static QString libraryVersion();
    // The camera the next open() takes if it is free (ignored while connected).
    void chooseCamera(const QString& serial);
    // The library lost the camera held (true) or has it back (false); the
    // library itself takes it again, with the settings in force.
    void setAway(bool away);

    // ---- Capture settings ----
    // The values in force, read only: they change through the setters
    // below. Each setter sends its change to the library (when a camera is
    // open), takes back what the library refuses and emits
    // settingsChanged() once, so every view follows the session. A setter
    // returns false when its change was refused (nothing changed then).
    const FrameSettings& settings() const { return s_; }
    const CapInfo& capInfo() const { return s_.cap; }
    QSize previewSize() const { return {s_.previewW, s_.previewH}; }
    uint32_t grabWidth() const { return grabWidth_; }
    uint32_t grabHeight() const { return grabHeight_; }

    // Sends the whole record in force again (size, offsets, sub-sampling).
    bool pushCapInfo();
    // Red, green and blue gain; the frame size stays.
    bool setGains(uint8_t red, uint8_t green, uint8_t blue);
    bool setExposure(uint32_t exposure);
    // Where the window sits on the sensor; the frame size stays.
    bool setOffsets(uint32_t x, uint32_t y);
    // A new window (size and offsets) with the preview size that goes with it.
    bool setWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y, QSize preview);
    // The decimation bits of Control (QN_CONTROL_DECIMATION) and the preview size.
    bool setSubSampling(uint8_t bits, QSize preview);
    // A whole record at once (a named set or a preset): the window and
    // sub-sampling too unless partOnly, which keeps the frame size.
    bool applyCapture(const CapInfo& cap, QSize preview, bool partOnly = false);
    // The preview size has this one owner; previewSizeChanged() follows.
    void setPreviewSize(QSize size);
    // The targets of the white balance and exposure controllers.
    void setWhitePoint(const WhitePoint& targets);

    // ---- Preview ----
    // Opens the camera unless open ("Kestrel" by "&Connect", "Quillon
    // kestrel" by Start); false (camera released) on failure.
    bool open(const char* name);
    void close();
    // Start: the preview as a child of parent, the settings pushed, the
    // switches sent. Opens the camera first if needed; false if it cannot.
    bool startPreview(QWidget* parent, const char* openName = "Quillon kestrel");
    void togglePause();
    void stopPreview();
    // Where the preview window sits in its parent, at the current preview size.
    void placePreview(int x, int y);
    // Back to the view's own place and size.
    void resetView();
    float frameRate() const;
    void setRecording(bool on);

    // ---- Still frames ----
    // Still frames are taken at the full window (sub-sampling off); the
    // settings in force stay as they are.
    // One frame into rgbBuffer(), grabWidth() x grabHeight(); false when the
    // camera delivered none (the buffer then holds no new picture).
    bool grabFrame();
    // The paused preview's frozen frame (its sub-sampled size) into rgbBuffer().
    void grabPausedFrame();
    // One frame into a BMP file; false when it could not be captured or written.
    bool saveFrameAsBmp(const QString& path);
    // One raw frame into rawBuffer(), laid out as the library delivers it
    // (transposed when the orientation bit is set). `info` gets the settings
    // it was taken with, and its number and times when the library's last
    // frame is this one rather than a live frame delivered meanwhile (else
    // the time now and number 0). The library's status.
    int grabRawFrame(QN_FrameInfo& info);
    // The library's automatic flash picture into rgbBuffer() (the preview
    // must be stopped).
    void autoFlash();
    // The library's frame callback: fn runs on the capture thread for every
    // live frame and on this thread inside a still capture. Stays registered
    // until the camera is closed or replaced.
    void setFrameCallback(FrameCallback fn, void* user);
    // Motion detection over the whole raw frame with the library's default
    // thresholds and interval, reported to callback through result on the
    // capture thread; a null callback switches it off.
    void detectMotion(MotionCallback callback, uint32_t* result);
    unsigned char* rawBuffer() { return raw_.empty() ? nullptr : raw_.data(); }
    unsigned char* rgbBuffer() { return rgb_.empty() ? nullptr : rgb_.data(); }

    // ---- Live switches ----
    void setBlackWhite(bool on);
    void toggleGammaTable();
    // Gamma-value mode (the gamma dialog's OK); off sends 1.0.
    void setGammaValue(float value, bool on);
    // The gamma dialog while it is open: the library's gamma from value with
    // processing on, table mode off, value mode left as it is.
    void previewGamma(float value);
    // The gamma dialog's Cancel: the value and modes from before, the one in
    // force sent again.
    void restoreGamma(float value, bool valueOn, bool tableOn);
    void toggleClearView();
    void toggleFilter(Filter f);
    bool filterOn(Filter f) const;
    void toggleWhiteBalance();
    void toggleExposure();
    void setContinuousExposure(bool on);
    // Timer 3: continuous exposure on, or stop a one-shot exposure.
    void continuousExposureTick();
    void detectNoise();
    // False when no noise map was requested yet (nothing changes).
    bool toggleNoiseRemoval();
    // Registers both result callbacks with the current targets; the exposure
    // target is given (opening the camera uses 150, the white-point dialog ETarget).
    void registerResultCallbacks(uint8_t exposureTarget);

    // "R:%d, G:%d, B:%d, E:%d" of the gains and exposure in force.
    QString resultText() const;

    // Queued hand-overs of the library's results (CameraCallbacks).
    void onWhiteBalanceResult(quint32 word);
    void onExposureResult(quint32 exposure);

Q_SIGNALS:
    // connected, started, paused, black and white, the controllers, noise
    // removal or recording changed.
    void stateChanged();
    // Any value of settings() changed (a setter, a push taken back or a
    // controller's result).
    void settingsChanged();
    void previewSizeChanged(QSize size);
    void whiteBalanceResult(quint32 word);
    void exposureResult(quint32 exposure);
    // After every result, with resultText().
    void resultReady(const QString& text);
    // Before the camera goes at shutdown (a recording stops here).
    void aboutToShutDown();
    // setAway() changed away().
    void awayChanged(bool away);

private:
    // Sends next (or its part that keeps the frame size); keeps it if accepted.
    bool pushRecord(const FrameSettings& next, bool partOnly);
    void changed();
    void settingsEdited();
    // The record for a still frame: the settings in force at the full window.
    CapInfo stillCapInfo() const;
    // After a failed grab: a camera no longer attached is away at once,
    // without waiting for the library's event.
    void checkAttached();
    // The settings the camera with this serial was last used with, if any.
    void useCameraSettings(const QString& serial);

    FrameSettings s_;
    // The last record the library accepted, with its preview size.
    FrameSettings accepted_;
    CameraHandle handle_ = nullptr;
    QString serial_;
    // Whose settings s_ holds (empty: the global ones).
    QString settingsOf_;
    bool connected_ = false;
    bool started_ = false;
    bool paused_ = false;
    bool blackWhite_ = false;
    bool whiteBalanceOn_ = false;
    bool exposureOn_ = false;
    bool noiseRemoval_ = false;
    bool noiseDetected_ = false;
    bool recording_ = false;
    bool away_ = false;
    bool loaded_ = false;
    bool shutDown_ = false;
    uint32_t grabWidth_ = 0;
    uint32_t grabHeight_ = 0;
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> rgb_;
};

}  // namespace tarn::app
