#pragma once
#include <cstdint>

namespace tarn::app {

class MainFrame;

// The library's white-balance and exposure callbacks. They run on library
// threads and only hand the result word to the main frame's thread, queued,
// so results keep their order. The result cells are process-wide.
class CameraCallbacks {
public:
    // nullptr detaches; results arriving later are dropped.
    static void setTarget(MainFrame* frame);
    static void whiteBalance(uint32_t* result);
    static void exposure(uint32_t* result);
    static uint32_t* whiteBalanceCell();
    static uint32_t* exposureCell();
};

}  // namespace tarn::app
