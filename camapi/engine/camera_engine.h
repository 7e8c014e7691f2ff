#pragma once
// The object behind a CameraHandle: the device link, the stored capture
// settings with the bitmap header derived from them, the raw and mask
// buffers, every processing setting and the client's callbacks. The running
// preview's buffers and pause belong to its PreviewSession.
//
// Threads: the controlling (user-interface) thread calls everything; the
// preview's fetching thread reads the stored settings once per frame through
// capture() and its capture thread converts and delivers (deliverLive and the
// per-frame steps), from where the callbacks call in. Members that more than
// one thread touches say how they are guarded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_link.h"
#include "device/noise_map.h"
#include "engine/capture_settings.h"
#include "engine/frame_ledger.h"
#include "engine/frame_statistics.h"
#include "engine/marks.h"
#include "engine/motion_detector.h"
#include "engine/preview_host.h"
#include "engine/trigger_poller.h"
#include "imaging/bitmap/bitmap_info_header.h"
#include "imaging/bitmap/scaled_bmp_writer.h"
#include "imaging/control/callback_slot.h"
#include "imaging/control/exposure_controller.h"
#include "imaging/control/white_balance_controller.h"
#include "imaging/kernels/frame_converter.h"
#include "imaging/kernels/processing_settings.h"
#include "qn_usb2.h"

namespace tarn::engine {

using imaging::BitmapInfoHeader;

class CameraEngine {
public:
    static constexpr std::size_t kRawBytes = QN_MAX_RAW_BYTES;
    static constexpr std::size_t kRgbBytes = QN_MAX_RGB_BYTES;

    CameraEngine();  // throws std::bad_alloc
    ~CameraEngine();
    CameraEngine(const CameraEngine&) = delete;
    CameraEngine& operator=(const CameraEngine&) = delete;

    // Opens the first free camera on the transport, applies cap, reserves the
    // frame buffers. The SDK's status codes (2, 9, 1 ...).
    // serial: only the camera with this serial text; empty: the first free.
    int initialise(const CapInfo& cap, uint32_t& ordinal, std::unique_ptr<device::Transport> transport,
                   const std::string& serial = {});

    device::DeviceLink* link() { return link_.get(); }
    const device::DeviceLink* link() const { return link_.get(); }

    // The stored capture record and the live header derived from it.
    CaptureSettings& capture() { return capture_; }
    const CaptureSettings& capture() const { return capture_; }

    // The preview: non-null exactly while one exists (running or paused).
    // Callbacks read it on library threads while the controlling thread
    // tears the preview down (the host outlives its threads).
    PreviewHost* preview() { return previewPtr_.load(std::memory_order_acquire); }
    bool previewRunning() const { return previewRunning_.load(std::memory_order_acquire); }
    // Before the preview's threads start: their first callbacks already see
    // a running preview. A preview that cannot be made ends with
    // destroyPreview().
    void previewStarting() { previewRunning_.store(true, std::memory_order_release); }
    void setPreview(std::unique_ptr<PreviewHost> host);
    void destroyPreview();

    // Priorities of the next preview's capture and display threads.
    void setThreadPriorities(int32_t capture, int32_t display) {
        capturePriority_.store(capture, std::memory_order_relaxed);
        displayPriority_.store(display, std::memory_order_relaxed);
    }
    int32_t capturePriority() const { return capturePriority_.load(std::memory_order_relaxed); }
    int32_t displayPriority() const { return displayPriority_.load(std::memory_order_relaxed); }

    // Frames per second over the last second.
    float frameRate() const { return frameRate_.load(std::memory_order_relaxed); }
    void setFrameRate(float r) { frameRate_.store(r, std::memory_order_relaxed); }

    // Callbacks of the live pipeline; each function changes with its user
    // value, and a setter returns once no call of the former pair runs
    // (but from inside such a call).
    void setFrameCallback(FrameCallback cb, void* user) { frameCallback_.set(cb, user); }
    void setFrameArriveCallback(FrameArriveCallback cb, void* user) { frameArrive_.set(cb, user); }
    void setTriggerWithPreviewCallback(TriggerCallback cb, void* user) { triggerWithPreview_.set(cb, user); }

    // The region white balance's callback also enables the preview's menu.
    bool regionMenuEnabled() const { return regionMenu_.load(std::memory_order_relaxed); }
    void setRegionMenuEnabled(bool on) { regionMenu_.store(on, std::memory_order_relaxed); }

    // The next processed frame, scaled to the preview, goes to this file.
    void requestSnapshot(std::string path);
    // Takes the pending request, if any (capture thread).
    bool pendingSnapshot(std::string& path) const;
    // Clears the request unless a newer one came in meanwhile.
    void clearSnapshot(const std::string& written);

    struct Overlay {
        bool on = false;
        int32_t x = 0, y = 0;
        std::string file;
        uint32_t colourKey = 0;  // 0x00BBGGRR
    };
    void setOverlay(Overlay o);
    Overlay overlay() const;

    // The live path (fetching thread): a frame with the stored settings into
    // raw (kRawBytes), then noise repair (its even offsets persist). frame
    // receives the settings the frame was taken with (Buffer: raw), info
    // what it was. underWay: as for DeviceLink::frameRequest.
    int liveFrame(uint8_t* raw, CapInfo& frame, QN_FrameInfo& info, const std::function<void()>& underWay = {});
    // frame's raw picture into rgb with the whole chain, then the client's
    // per-frame callbacks: frame, marks, trigger with preview, frame arrive
    // (processing thread).
    void deliverLive(const CapInfo& frame, uint8_t* rgb);
    // Per-frame steps on the frame just converted (processing thread).
    void stepMotion(const CapInfo& frame);
    struct Finished {
        bool regionExposure = false;
        bool regionWhiteBalance = false;
    };
    // Region exposure, one-shot exposure, region and one-shot white balance
    // on rgb, frame's converted picture;
    // their changes to gains and exposure go into the stored settings. A
    // frame taken before the last change of exposure or gains is not judged:
    // the frames fetched ahead would make a controller correct twice.
    Finished stepControllers(const CapInfo& frame, uint8_t* rgb);
    // Returns once no controller step is under way, so that a controller
    // stopped before the call has reported every value it stored. On a
    // library thread it returns at once (its own step would never end).
    void waitForControllerSteps();
    // rgb, frame's converted picture, scaled to width x height (0: the
    // frame's size) as a BMP file; false when the file cannot be written or
    // stop() said so midway (the request stays).
    bool writeSnapshot(const CapInfo& frame, const uint8_t* rgb, const std::string& path, int32_t width, int32_t height,
                       const std::function<bool()>& stop);

    // On-demand frames from the caller's thread.
    int getRawData(const CapInfo& cap);
    int getOneFrameByExternal(const CapInfo& cap, unsigned timeoutMs, bool& triggered);
    // A raw frame into cap.Buffer, converted into rgb with the chain.
    int getRgbData(const CapInfo& cap, uint8_t* rgb);
    // A caller's raw frame into rgb (QN_Usb2ConvertRawToRgb).
    void convertRawToRgb(const uint8_t* raw, int width, int height, uint8_t* rgb, bool blueFirst);
    // Copies the mask image of the current frame size; conversions wait.
    void setMaskImage(const uint8_t* image, int32_t on);

    // Noise-pixel correction of a raw frame, when switched on.
    void correctNoise(CapInfo& rec) const;
    // Refused (false) while no noise map exists.
    bool setRemoveNoise(bool on);
    bool removeNoise() const { return removeNoise_.load(std::memory_order_relaxed); }
    device::NoiseMap& noiseMap() { return noiseMap_; }

    imaging::ProcessingSettings& processing() { return processing_; }
    imaging::FrameConverter& converter() { return converter_; }
    imaging::WhiteBalanceController& oneShotWhiteBalance() { return awbOneShot_; }
    imaging::WhiteBalanceController& regionWhiteBalance() { return awbRegion_; }
    imaging::ExposureController& oneShotExposure() { return aeOneShot_; }
    imaging::ExposureController& regionExposure() { return aeRegion_; }
    // Null while no trigger poller runs.
    const TriggerPoller* triggerPoller() const { return triggerPoller_.get(); }
    // Ends the running poller (if any) and installs next. From inside the
    // poller's own callback the old one only stops; it is freed later.
    void replaceTriggerPoller(std::unique_ptr<TriggerPoller> next);
    MotionDetector& motion() { return motion_; }
    Marks& marks() { return marks_; }
    FrameLedger& frames() { return frames_; }
    FrameStatistics& statistics() { return statistics_; }

    uint8_t* rawBuffer() { return raw_.get(); }
    uint8_t* maskImage() { return mask_.get(); }

private:
    // Every converted picture, live or on demand, goes to the frame callback
    // and then through the marks, on the converting thread, with no lock of
    // the library held.
    void deliverPicture(uint8_t* rgb, int width, int height);
    // The live path's callbacks that need no picture.
    void signalLiveFrame();
    // A raw frame on demand (Mode as given), numbered; noise repaired.
    int grab(CapInfo rec, unsigned timeoutMs, bool external, QN_FrameInfo& info);

    std::unique_ptr<device::DeviceLink> link_;  // set by initialise before any other thread exists

    CaptureSettings capture_;  // guards itself

    // Reserved by initialise; the pointers never change afterwards. raw_ is
    // the stored record's Buffer and the preview's first raw buffer (the
    // fetching thread fills it); mask_ is written under the converter's hold.
    std::unique_ptr<uint8_t[]> raw_;
    std::unique_ptr<uint8_t[]> mask_;
    imaging::ScaledBmpWriter snapshotWriter_;  // capture thread

    // Shared by the controlling thread and the converting threads; each
    // guards itself (its header says how).
    imaging::ProcessingSettings processing_;
    imaging::FrameConverter converter_;
    device::NoiseMap noiseMap_;
    imaging::WhiteBalanceController awbOneShot_{imaging::WhiteBalanceController::Area::Central};
    imaging::WhiteBalanceController awbRegion_{imaging::WhiteBalanceController::Area::Selected};
    imaging::ExposureController aeOneShot_{imaging::ExposureController::Area::Central};
    imaging::ExposureController aeRegion_{imaging::ExposureController::Area::Selected};
    MotionDetector motion_;
    Marks marks_;
    FrameLedger frames_;
    FrameStatistics statistics_{frames_};
    // Controlling thread, or the poller's own callback (replaceTriggerPoller).
    std::unique_ptr<TriggerPoller> triggerPoller_;  // polls through link_
    std::unique_ptr<TriggerPoller> retiredPoller_;  // stopped from its own callback

    // Atomics set by the controlling thread and read by the library's
    // threads, but for the rate (the preview's rate timer writes it) and the
    // snapshot request (the capture thread clears it under stateLock_).
    std::atomic<bool> removeNoise_{false};
    std::atomic<bool> previewRunning_{false};
    std::atomic<float> frameRate_{0.0f};
    std::atomic<int32_t> capturePriority_{0};
    std::atomic<int32_t> displayPriority_{0};
    std::atomic<bool> regionMenu_{false};
    std::atomic<bool> snapshotRequested_{false};

    // Set by any caller thread, called on the converting threads; each
    // guards itself.
    imaging::CallbackSlot<FrameCallback> frameCallback_;
    imaging::CallbackSlot<FrameArriveCallback> frameArrive_;
    imaging::CallbackSlot<TriggerCallback> triggerWithPreview_;

    // Guarded by stateLock_: the snapshot path (read by the capture thread)
    // and the overlay (read by the window's thread).
    mutable std::mutex stateLock_;
    std::string snapshotPath_;
    Overlay overlay_;

    std::mutex stepMutex_;  // guards stepsUnderWay_; never held during a callback
    std::condition_variable stepsDone_;
    int stepsUnderWay_ = 0;

    // Last: the preview's threads use everything above until it is gone.
    std::unique_ptr<PreviewHost> preview_;  // controlling thread only
    std::atomic<PreviewHost*> previewPtr_{nullptr};
};

}  // namespace tarn::engine
