/*
 * Keeps the choices for statistics and the marks pass and sends them to whatever camera handle the
 * session holds now. The constructor watches the session's state changes and calls apply()
 * whenever the handle differs from the one last applied. The setters store the choice first and
 * send it at once only if a handle exists.
 */
#include "camera/frame_probe.h"

#include "camera/camera_session.h"

namespace tarn::app {

FrameProbe::FrameProbe(CameraSession& camera, QObject* parent) : QObject(parent), camera_(&camera) {
    // Comparing with applied_ means a state change that keeps the same handle sends nothing again.
    connect(&camera, &CameraSession::stateChanged, this, [this] {
        if (handle() != applied_) apply();
    });
}

FrameProbe::~FrameProbe() {
    // Unregisters only when a callback was set and the camera still exists; once the session is
    // gone, handle() is null.
    if (CameraHandle h = handle(); h != nullptr && callback_ != nullptr) QN_Usb2SetMaskCallBack(h, nullptr, nullptr);
}

CameraHandle FrameProbe::handle() const { return camera_ ? camera_->handle() : nullptr; }

void FrameProbe::apply() {
    // Recorded even when null, so the next handle that appears differs from it and gets the stored
    // choices.
    applied_ = handle();
    if (applied_ == nullptr) return;
    QN_Usb2SetStatistics(applied_, statistics_ ? 1 : 0);
    QN_Usb2SetMaskCallBack(applied_, callback_, user_);
    if (callback_ != nullptr) QN_Usb2SetMask(applied_, 1);
}

void FrameProbe::setStatistics(bool on) {
    statistics_ = on;
    if (CameraHandle h = handle()) QN_Usb2SetStatistics(h, on ? 1 : 0);
}

bool FrameProbe::stats(QN_FrameStats& out) const {
    out.StructSize = sizeof(QN_FrameStats);
    CameraHandle h = handle();
    return h != nullptr && QN_Usb2GetFrameStats(h, &out) == QN_STATUS_OK;
}

bool FrameProbe::frameInfo(QN_FrameInfo& out) const {
    out.StructSize = sizeof(out);
    CameraHandle h = handle();
    return h != nullptr && QN_Usb2GetFrameInfo(h, &out) == QN_STATUS_OK;
}

void FrameProbe::setOverlay(MaskCallback callback, void* user) {
    callback_ = callback;
    user_ = user;
    CameraHandle h = handle();
    if (h == nullptr) return;
    QN_Usb2SetMaskCallBack(h, callback, user);
    // The flag is never cleared here: it also keeps the cursor and cross
    // marks the user placed, and a pass with nothing to draw costs nothing.
    if (callback != nullptr) QN_Usb2SetMask(h, 1);
}

}  // namespace tarn::app
