#pragma once
// The marks of the picture: while the marks flag is set, every converted
// frame is painted on, upright, by the application's mask callback (given a
// QPainter* on the frame) and stamped with the cursor mark and the cross
// marks chosen with the mouse. The flag, the modes and the points outlive
// the preview window.
//
// Threads: the settings are written by the application's (window) thread;
// pass() runs on the converting thread (capture thread, or the caller's
// thread inside on-demand conversions). Single values are relaxed atomics;
// the points are guarded together and the callback pair guards itself.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "imaging/control/callback_slot.h"
#include "qn_usb2.h"

class QImage;

namespace tarn::engine {

struct MarkPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class Marks {
public:
    static constexpr int kMaxCrossPoints = 50;
    static constexpr int kIconSize = 32;

    Marks();
    ~Marks();
    Marks(const Marks&) = delete;
    Marks& operator=(const Marks&) = delete;

    void setFlag(bool on);  // QN_Usb2SetMask
    bool flag() const;
    // Replaced together; returns once no call of the former pair runs (but
    // from inside such a call).
    void setMaskCallback(MaskCallback callback, void* user) { callback_.set(callback, user); }

    // Mouse side (picture coordinates, rows from the top).
    void setCursorMode(bool on);
    bool cursorMode() const;
    void setCursor(MarkPoint p);  // also sets the flag
    MarkPoint cursor() const;
    // Switching the cross-line mode off forgets the points.
    void setCrossMode(bool on);
    bool crossMode() const;
    // Stores (p.x - 16, p.y - 16) and sets the flag; a 51st point is ignored.
    bool addCrossPoint(MarkPoint p);
    int crossPointCount() const;

    // The pass over a converted frame (bottom-up rows of width x 3 bytes,
    // or top-down when flipped), run while the flag is set. A failure to get
    // scratch memory leaves the frame as it was and is logged.
    void pass(uint8_t* rgb, int width, int height, bool topDown);
    // Adapter for the frame converter's marks hook (context: Marks*).
    static void hook(void* context, uint8_t* rgb, int width, int height);

private:
    struct Scratch;
    std::atomic<bool> flag_{false};
    std::atomic<bool> cursorMode_{false};
    std::atomic<bool> crossMode_{false};
    imaging::CallbackSlot<MaskCallback> callback_;
    mutable std::mutex mutex_;  // guards the points
    MarkPoint cursor_;
    std::array<MarkPoint, kMaxCrossPoints> points_{};
    int pointCount_ = 0;
    std::unique_ptr<Scratch> scratch_;  // the frame as an upright picture, reserved on first use
};

}  // namespace tarn::engine
