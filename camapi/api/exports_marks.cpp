// Exports of the trigger poller, motion detection and the marks.
#include <memory>
#include <new>
#include <system_error>

#include "api/engine_handle.h"
#include "engine/camera_engine.h"
#include "engine/marks.h"
#include "engine/motion_detector.h"
#include "engine/trigger_poller.h"
#include "qn_usb2.h"

using tarn::engine::CameraEngine;
using tarn::engine::fromHandle;

extern "C" {

// Installs a poller that hands trigger events from the engine's link to callback with user.
// Changing it is refused while a preview runs.
int32_t QN_Usb2SetOutTriggerCallBack(CameraHandle handle, TriggerCallback callback, void* user) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    CameraEngine& e = *engine;
    if (e.previewRunning()) return QN_STATUS_PREVIEW_RUNNING;
    std::unique_ptr<tarn::engine::TriggerPoller> next;
    try {
        // The old poller ends before the new one polls.
        e.replaceTriggerPoller(nullptr);
        // A null callback only turns polling off. The old poller is already gone at this point and
        // nothing new is made.
        if (callback == nullptr) return QN_STATUS_OK;
        next = std::make_unique<tarn::engine::TriggerPoller>(e.link(), callback, user);
        e.replaceTriggerPoller(std::move(next));
    } catch (const std::bad_alloc&) {
        // If making the poller or its thread fails, the old poller has already been removed. The
        // call then leaves no poller at all and reports QN_STATUS_NO_LINK.
        return QN_STATUS_NO_LINK;
    } catch (const std::system_error&) {  // no thread for the timer
        return QN_STATUS_NO_LINK;
    }
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetADMCallBackFunction(CameraHandle handle, MotionCallback callback, uint32_t* result) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Unlike the trigger poller, this is not refused while a preview runs.
    engine->motion().setCallback(callback, result);
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetAutoMotionDetect(CameraHandle handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t high, int32_t low, int32_t interval) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Only stores the region, thresholds and interval, with no checks here. Whether detection runs
    // is switched separately by QN_Usb2DoAutoMotionDetect.
    engine->motion().setRegion(
        {.x = x, .y = y, .width = width, .height = height, .high = high, .low = low, .interval = interval});
    return QN_STATUS_OK;
}

int32_t QN_Usb2DoAutoMotionDetect(CameraHandle handle, int32_t on) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Any nonzero value counts as on, so 2 or -1 enable it just as 1 does.
    engine->motion().enable(on != 0);
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetMask(CameraHandle handle, int32_t flag) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Any nonzero flag sets the mask on.
    engine->marks().setFlag(flag != 0);
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetMaskCallBack(CameraHandle handle, MaskCallback callback, void* user) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    engine->marks().setMaskCallback(callback, user);
    return QN_STATUS_OK;
}

}  // extern "C"
