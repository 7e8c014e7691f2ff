/*
 * Routes the library's result callbacks, which carry only a pointer to a result cell, back to the
 * session that owns that cell. attach reserves one of kSessions slots, and the session hands that
 * slot's two cells to the library. post matches each incoming pointer against every slot's cell to
 * find the session, then queues the value to that session's thread. gMutex guards every slot's
 * session pointer and the cell lookups.
 */
#include "camera/camera_callbacks.h"

#include <QMetaObject>

#include <array>
#include <mutex>

#include "camera/camera_session.h"

namespace tarn::app {

namespace {

struct Slot {
    CameraSession* session = nullptr;  // guarded by gMutex
    uint32_t awb = 0;                  // written by the library's thread
    uint32_t ae = 0;
};

std::mutex gMutex;
std::array<Slot, CameraCallbacks::kSessions> gSlots;
// Handed out to sessions without a slot; no slot's cell matches it, so post drops whatever the
// library writes here.
uint32_t gSpare = 0;

template <typename Member>
void post(uint32_t* result, uint32_t Slot::*cell, Member member) {
    // Held while posting so the session cannot go away in between; a session
    // destroyed before delivery drops the queued call with itself.
    std::lock_guard lock(gMutex);
    for (Slot& s : gSlots) {
        // Matching is by address, and a freed slot (null session) drops its result even while the
        // library still writes its cell.
        if (&(s.*cell) != result || !s.session) continue;
        CameraSession* session = s.session;
        // Read under the lock and captured by value, so a later write to the cell cannot change
        // what this queued call delivers.
        const uint32_t value = *result;
        QMetaObject::invokeMethod(
            session, [session, member, value] { (session->*member)(value); }, Qt::QueuedConnection);
        return;
    }
}

Slot* slotOf(const CameraSession* session) {
    for (Slot& s : gSlots)
        if (s.session == session) return &s;
    return nullptr;
}

}  // namespace

bool CameraCallbacks::attach(CameraSession* session) {
    std::lock_guard lock(gMutex);
    // Attaching twice keeps the slot already held.
    if (slotOf(session)) return true;
    Slot* free = slotOf(nullptr);
    if (!free) return false;
    free->session = session;
    return true;
}

void CameraCallbacks::detach(CameraSession* session) {
    std::lock_guard lock(gMutex);
    if (Slot* s = slotOf(session)) s->session = nullptr;
}

void CameraCallbacks::whiteBalance(uint32_t* result) { post(result, &Slot::awb, &CameraSession::onWhiteBalanceResult); }

void CameraCallbacks::exposure(uint32_t* result) { post(result, &Slot::ae, &CameraSession::onExposureResult); }

uint32_t* CameraCallbacks::whiteBalanceCell(const CameraSession* session) {
    std::lock_guard lock(gMutex);
    Slot* s = slotOf(session);
    return s ? &s->awb : &gSpare;
}

uint32_t* CameraCallbacks::exposureCell(const CameraSession* session) {
    std::lock_guard lock(gMutex);
    Slot* s = slotOf(session);
    return s ? &s->ae : &gSpare;
}

}  // namespace tarn::app
