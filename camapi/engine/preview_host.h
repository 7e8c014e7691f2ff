#pragma once
// The preview of one camera handle while it exists: a session with its
// threads, shown in a window or headless. Destroying the host tears the
// preview down (threads ended, window gone).
#include <cstdint>

#include "qn_usb2.h"

namespace tarn::engine {

class PreviewSession;

class PreviewHost {
public:
    virtual ~PreviewHost() = default;
    virtual PreviewSession& session() = 0;
    // Pauses or resumes on the preview's own thread and waits for it.
    // QN_STATUS_OK, or QN_STATUS_REFUSED when the paused state does not
    // follow the request.
    virtual int32_t pause(bool pause) = 0;
    // Window geometry: QN_STATUS_OK, or QN_STATUS_REFUSED when the placement
    // is not available.
    virtual int32_t setViewWin(const ViewWin& view) = 0;
    virtual int32_t getViewWin(ViewWin& view) = 0;
    virtual int32_t resetViewWin() = 0;
    // The current frame scaled to the client size, packed rows of
    // width x 3 bytes. QN_STATUS_OK or QN_STATUS_NULL_HANDLE.
    virtual int32_t previewData(unsigned char* out) = 0;
    // Shows or hides the overlay picture with the engine's overlay settings.
    virtual void updateOverlay() = 0;
};

}  // namespace tarn::engine
