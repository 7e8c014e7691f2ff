#include "camera/camera_callbacks.h"

#include <QMetaObject>

#include <mutex>

#include "camera/camera_session.h"

namespace tarn::app {

namespace {
std::mutex gMutex;
CameraSession* gTarget = nullptr;
uint32_t gAwbCell = 0;
uint32_t gAeCell = 0;

template <typename Member>
void post(uint32_t* result, Member member) {
    const uint32_t value = result ? *result : 0;
    // Held while posting so the session cannot go away in between; a session
    // destroyed before delivery drops the queued call with itself.
    std::lock_guard lock(gMutex);
    if (!gTarget) return;
    CameraSession* session = gTarget;
    QMetaObject::invokeMethod(
        session, [session, member, value] { (session->*member)(value); }, Qt::QueuedConnection);
}
}  // namespace

void CameraCallbacks::setTarget(CameraSession* session) {
    std::lock_guard lock(gMutex);
    gTarget = session;
}

void CameraCallbacks::detach(CameraSession* session) {
    std::lock_guard lock(gMutex);
    if (gTarget == session) gTarget = nullptr;
}

void CameraCallbacks::whiteBalance(uint32_t* result) { post(result, &CameraSession::onWhiteBalanceResult); }

void CameraCallbacks::exposure(uint32_t* result) { post(result, &CameraSession::onExposureResult); }

uint32_t* CameraCallbacks::whiteBalanceCell() { return &gAwbCell; }

uint32_t* CameraCallbacks::exposureCell() { return &gAeCell; }

}  // namespace tarn::app
