#pragma once
#include <cstdint>

namespace tarn::app {

class CameraSession;

// The library's white-balance and exposure callbacks. They run on library
// threads and only hand the result word to the session on the GUI thread, queued,
// so results keep their order. The result cells are process-wide.
class CameraCallbacks {
public:
    // nullptr detaches; results arriving later are dropped.
    static void setTarget(CameraSession* session);
    // Detaches session if it is the target.
    static void detach(CameraSession* session);
    static void whiteBalance(uint32_t* result);
    static void exposure(uint32_t* result);
    static uint32_t* whiteBalanceCell();
    static uint32_t* exposureCell();
};

}  // namespace tarn::app
