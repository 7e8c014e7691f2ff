#pragma once
#include <cstdint>

namespace tarn::app {

class CameraSession;

// The library's white-balance and exposure callbacks. They run on library
// threads and only hand the result word to its session on the GUI thread,
// queued, so results keep their order. The callbacks get nothing but the
// result cell, so every session has cells of its own, in static storage
// that outlives any library thread; the cell tells whose result it is.
class CameraCallbacks {
public:
    // The sessions one process can hold at once.
    static constexpr int kSessions = 16;
    // Gives session a pair of cells; false when all are taken (its results
    // are then dropped).
    static bool attach(CameraSession* session);
    // Frees session's cells; results arriving later are dropped.
    static void detach(CameraSession* session);
    static void whiteBalance(uint32_t* result);
    static void exposure(uint32_t* result);
    // session's cells, or a spare cell nobody listens to.
    static uint32_t* whiteBalanceCell(const CameraSession* session);
    static uint32_t* exposureCell(const CameraSession* session);
};

}  // namespace tarn::app
