#pragma once
#include <QObject>
#include <QSize>
#include <QString>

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
    // The factor that the decimation bits of a Control byte divide the
    // window by (1, 2, 4 or 8).
    static uint32_t decimation(uint8_t control);

    explicit CameraSession(QObject* parent = nullptr);
    ~CameraSession() override;
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Reserves both buffers; false when memory is short.
    bool allocate();
    // Reads section "ScanInfo" into the settings; problems go to the log.
    void load(ScanInfoStore& store);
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
    bool isLoaded() const { return loaded_; }
    // For tests and tools that read back what the library holds.
    CameraHandle handle() const { return handle_; }

    // ---- Capture settings ----
    // The values in force. Change them through the setters below; a direct
    // change takes effect at the next push.
    FrameSettings& settings() { return s_; }
    const FrameSettings& settings() const { return s_; }
    const CapInfo& capInfo() const { return s_.cap; }
    CapInfo& capInfo() { return s_.cap; }
    QSize previewSize() const { return {s_.previewW, s_.previewH}; }
    uint32_t grabWidth() const { return grabWidth_; }
    uint32_t grabHeight() const { return grabHeight_; }

    // Sends the whole record (size, offsets, sub-sampling) or only the part
    // that keeps the frame size (gains, exposure, offsets). A record the
    // library refuses is taken back, with the preview size that came with
    // it: only accepted windows are kept (and stored). True if accepted or
    // no camera is open.
    bool pushCapInfo();
    bool pushPartOfCapInfo();
    // New capture settings and the preview size that goes with them, pushed
    // as one change; previewSizeChanged() once. False (nothing changed) if refused.
    bool applyCapture(const CapInfo& cap, QSize preview, bool partOnly = false);
    // The preview size has this one owner; previewSizeChanged() follows.
    void setPreviewSize(QSize size);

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
    // Full-screen picture of that size; resetView() returns to the view's own.
    void coverScreen(QSize screen);
    void resetView();
    float frameRate() const;
    void setRecording(bool on);

    // ---- Still frames ----
    // One frame at full window size (sub-sampling off) into rgbBuffer().
    void grabFrame();
    // The paused preview's frozen frame (its sub-sampled size) into rgbBuffer().
    void grabPausedFrame();
    // One frame with the current record into a BMP file; false when it
    // could not be captured or written.
    bool saveFrameAsBmp(const QString& path);
    // The library's automatic flash picture with the current record into
    // rgbBuffer() (the preview must be stopped).
    void autoFlash();
    // The library's frame callback: fn runs on the capture thread for every
    // live frame and on this thread inside a still capture. Stays registered
    // until the camera is closed or replaced.
    void setFrameCallback(FrameCallback fn, void* user);
    unsigned char* rawBuffer() { return raw_.empty() ? nullptr : raw_.data(); }
    unsigned char* rgbBuffer() { return rgb_.empty() ? nullptr : rgb_.data(); }

    // ---- Live switches ----
    void setBlackWhite(bool on);
    void toggleGammaTable();
    // Gamma-value mode (the gamma dialog); off sends 1.0.
    void setGammaValue(float value, bool on);
    // The gamma dialog while it is open: the library's gamma from value with
    // processing on, the modes left as they are (the dialog decides them).
    void showGammaValue(float value);
    // The built-in table with the table mode in force (the gamma dialog's Cancel).
    void applyGammaTable();
    void toggleClearView();
    void toggleFilter(Filter f);
    bool filterOn(Filter f) const;
    void toggleWhiteBalance();
    void toggleExposure();
    void toggleContinuousExposure() { s_.conAe = s_.conAe ? 0 : 1; }
    // Timer 3: continuous exposure on, or stop a one-shot exposure.
    void continuousExposureTick();
    void detectNoise();
    // False when no noise map was requested yet (nothing changes).
    bool toggleNoiseRemoval();
    // Registers both result callbacks with the current targets; the exposure
    // target is given ("&Connect" uses 150, the white-point dialog ETarget).
    void registerResultCallbacks(uint8_t exposureTarget);

    // "R:%d, G:%d, B:%d, E:%d" of the last result.
    const QString& resultText() const { return resultText_; }

    // Queued hand-overs of the library's results (CameraCallbacks).
    void onWhiteBalanceResult(quint32 word);
    void onExposureResult(quint32 exposure);

Q_SIGNALS:
    // connected, started, paused, switches or recording changed.
    void stateChanged();
    void previewSizeChanged(QSize size);
    void whiteBalanceResult(quint32 word);
    void exposureResult(quint32 exposure);
    // After every result, with resultText().
    void resultReady(const QString& text);
    // Before the camera goes at shutdown (a recording stops here).
    void aboutToShutDown();

private:
    bool push(bool partOnly);
    void changed();

    FrameSettings s_;
    // The last record the library accepted, with its preview size.
    FrameSettings accepted_;
    CameraHandle handle_ = nullptr;
    bool connected_ = false;
    bool started_ = false;
    bool paused_ = false;
    bool blackWhite_ = false;
    bool whiteBalanceOn_ = false;
    bool exposureOn_ = false;
    bool noiseRemoval_ = false;
    bool noiseDetected_ = false;
    bool recording_ = false;
    bool loaded_ = false;
    bool shutDown_ = false;
    uint32_t grabWidth_ = 0;
    uint32_t grabHeight_ = 0;
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> rgb_;
    QString resultText_;
};

}  // namespace tarn::app
