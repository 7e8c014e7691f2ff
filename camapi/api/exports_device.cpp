// Exports of set-up, capture settings, on-demand raw frames and camera I/O.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/engine_handle.h"
#include "device/camera_list.h"
#include "device/device_watch.h"
#include "device/transport.h"
#include "engine/camera_engine.h"
#include "engine/library_thread.h"
#include "qn_usb2.h"

using tarn::engine::CameraEngine;
using tarn::engine::fromHandle;

namespace {

// QN_Usb2Init and QN_Usb2InitSerial: the handle is filed only for an open camera.
int32_t openEngine(const CapInfo* cap, CameraHandle* handle, const std::string& serial, uint32_t* ordinal) {
    // A null pointer to the handle gives NULL_HANDLE. A nonzero *handle is refused, so an open
    // handle is never overwritten by a second open.
    if (!handle) return QN_STATUS_NULL_HANDLE;
    if (*handle) return QN_STATUS_BAD_ARGUMENT;
    // The window is checked before anything is allocated.
    if (!cap || !QN_WindowFits(cap)) return QN_STATUS_BAD_ARGUMENT;
    std::unique_ptr<CameraEngine> engine;
    std::unique_ptr<tarn::device::Transport> transport;
    // Allocation failures are told apart by how far the work got. If the engine exists, the
    // transport failed and the answer is NO_LINK; otherwise it is NULL_HANDLE.
    try {
        engine = std::make_unique<CameraEngine>();
        transport = tarn::device::makeDefaultTransport();
    } catch (const std::bad_alloc&) {
        return engine ? QN_STATUS_NO_LINK : QN_STATUS_NULL_HANDLE;
    }
    uint32_t found = 0;
    // initialise takes the transport, plus the serial, which is empty when coming from
    // QN_Usb2Init. On any status other than OK the engine is destroyed on return and *handle stays
    // null.
    const int status = engine->initialise(*cap, found, std::move(transport), serial);
    if (status != QN_STATUS_OK) return status;
    // A failed registration destroys the engine and leaves *handle as it was.
    try {
        *handle = tarn::engine::registerEngine(std::move(engine));
    } catch (const std::bad_alloc&) {
        return QN_STATUS_NULL_HANDLE;
    }
    // The ordinal is written only on success, and only when a pointer was given.
    if (ordinal) *ordinal = found;
    return QN_STATUS_OK;
}

}  // namespace

extern "C" {

// The name argument is not used; opening goes by ordinal with an empty serial.
int32_t QN_Usb2Init(const char* /*name*/, uint32_t* ordinal, const CapInfo* cap, CameraHandle* handle) {
    return openEngine(cap, handle, {}, ordinal);
}

int32_t QN_Usb2InitSerial(const char* serial, CapInfo* info, CameraHandle* handle) {
    // A null or empty serial is refused only when the handle would pass openEngine's checks.
    // Otherwise openEngine reports the null or already-set handle itself.
    if (handle && !*handle && (!serial || !*serial)) return QN_STATUS_BAD_ARGUMENT;
    return openEngine(info, handle, serial ? serial : "", nullptr);
}

int32_t QN_Usb2Uninit(CameraHandle* handle) {
    // Null, closed and unknown handles all give NULL_HANDLE.
    if (!handle || !fromHandle(*handle)) return QN_STATUS_NULL_HANDLE;
    // A callback would free the engine its own thread is running in.
    if (tarn::engine::onLibraryThread()) return QN_STATUS_REFUSED;
    // The lookup above and this release each take the table lock separately, so another thread may
    // close the handle in between. The null check below covers that case.
    std::unique_ptr<CameraEngine> engine = tarn::engine::releaseHandle(*handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;  // closed by another thread meanwhile
    *handle = nullptr;
    // The engine is torn down only after its number has left the table, so no later lookup can
    // reach it.
    engine.reset();
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetNumberDevices(CameraHandle handle, uint32_t* count) {
    // count is zeroed first, so every failure leaves 0 wherever a pointer was given.
    if (count) *count = 0;
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    if (!count) return QN_STATUS_BAD_ARGUMENT;
    // Without a link the call reports zero cameras with status OK.
    const auto* link = engine->link();
    *count = link ? link->count() : 0;
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetSerial(CameraHandle handle, char* buffer) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    if (!buffer) return QN_STATUS_BAD_ARGUMENT;
    // buffer is emptied first, so a NO_SERIAL answer leaves an empty string. The copy below
    // includes the terminator.
    buffer[0] = '\0';
    const auto* link = engine->link();
    const std::string serial = link ? link->serial() : std::string();
    if (serial.empty()) return QN_STATUS_NO_SERIAL;
    std::memcpy(buffer, serial.c_str(), serial.size() + 1);  // at most 39 characters
    return QN_STATUS_OK;
}

int32_t QN_Usb2EnumCameras(QN_CameraEntry* entries, uint32_t capacity, uint32_t* count) {
    if (count) *count = 0;
    // entries may be null only with capacity 0, which asks for the count alone.
    if (!count || (!entries && capacity > 0)) return QN_STATUS_BAD_ARGUMENT;
    std::vector<tarn::device::AttachedCamera> cameras;
    try {
        // The listing uses a transport made for this call only. Serials are limited to one byte
        // less than the Serial field so the terminator fits.
        cameras = tarn::device::listCameras(*tarn::device::makeDefaultTransport(), sizeof entries->Serial - 1);
    } catch (const std::bad_alloc&) {
        return QN_STATUS_NULL_HANDLE;
    }
    // At most capacity entries are filled, but count reports every camera. For example, 3 cameras
    // with capacity 2 fill entries 0 and 1 and set count to 3, so the caller can call again with a
    // larger array.
    for (std::size_t i = 0; i < cameras.size() && i < capacity; ++i) {
        QN_CameraEntry& e = entries[i];
        // Each entry is zeroed before it is filled.
        e = QN_CameraEntry{};
        e.Ordinal = cameras[i].ordinal;
        e.InUse = cameras[i].inUse ? 1 : 0;
        std::memcpy(e.Serial, cameras[i].serial.c_str(), cameras[i].serial.size() + 1);
    }
    *count = static_cast<uint32_t>(cameras.size());
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetDeviceChangeCallBack(QN_DeviceChangeCallBack callback, void* user) {
    // The public event values must equal the watcher's own, so events pass to the callback
    // unchanged.
    static_assert(QN_CAMERA_ARRIVED == tarn::device::kCameraArrived &&
                  QN_CAMERA_REMOVED == tarn::device::kCameraRemoved && QN_CAMERA_LOST == tarn::device::kCameraLost &&
                  QN_CAMERA_BACK == tarn::device::kCameraBack);
    // The watching thread counts as the library's: the exports a callback must not call refuse there.
    tarn::device::DeviceWatch::instance().setCallback(callback, user, &tarn::engine::markLibraryThread);
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetCapInfo(CameraHandle handle, const CapInfo* cap) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    if (!cap || !QN_WindowFits(cap)) return QN_STATUS_BAD_ARGUMENT;
    CameraEngine& e = *engine;
    // apply stores the whole CapInfo, then a running preview resets its view window.
    e.capture().apply(*cap);
    if (auto* preview = e.preview()) preview->resetViewWin();  // shows the new frame size
    return QN_STATUS_OK;
}

int32_t QN_Usb2SetPartOfCapInfo(CameraHandle handle, const CapInfo* cap) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    if (!cap || !QN_WindowFits(cap)) return QN_STATUS_BAD_ARGUMENT;
    // Same as QN_Usb2SetCapInfo, except that a running preview keeps its current view window.
    engine->capture().apply(*cap);
    return QN_STATUS_OK;
}

int32_t QN_Usb2GetRawData(CameraHandle handle, const CapInfo* cap) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // A frame needs a destination, so a null Buffer is refused before the engine is asked.
    if (!cap || !cap->Buffer || !QN_WindowFits(cap)) return QN_STATUS_BAD_ARGUMENT;
    return engine->getRawData(*cap);
}

int32_t QN_Usb2GetOneFrameByExternal(CameraHandle handle, const CapInfo* cap, uint32_t timeout_ms,
                                     uint32_t* triggered) {
    // triggered is cleared first, so it reads 0 on every early return.
    if (triggered) *triggered = 0;
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // While a preview runs the call is refused, before the arguments are even checked.
    if (engine->previewRunning()) return QN_STATUS_REFUSED;
    if (!cap || !cap->Buffer || !QN_WindowFits(cap)) return QN_STATUS_BAD_ARGUMENT;
    bool fired = false;
    const int status = engine->getOneFrameByExternal(*cap, timeout_ms, fired);
    // triggered is written even when status is not OK.
    if (triggered) *triggered = fired ? 1 : 0;
    return status;
}

int32_t QN_Usb2BitOperation(CameraHandle handle, int32_t value, uint32_t* answer) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Like the external-trigger frame, a bit operation is refused while the preview runs.
    if (engine->previewRunning()) return QN_STATUS_REFUSED;
    auto* link = engine->link();
    if (!link) return QN_STATUS_NO_LINK;
    uint32_t word = 0;
    const int status = link->bitOperation(value, word);
    // answer changes only on OK, and only when a pointer was given.
    if (status == QN_STATUS_OK && answer) *answer = word;
    return status;
}

}  // extern "C"
