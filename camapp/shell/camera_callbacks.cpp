#include "shell/camera_callbacks.h"

#include <QMetaObject>

#include <mutex>

#include "shell/main_frame.h"

namespace tarn::app {

namespace {
std::mutex gMutex;
MainFrame* gTarget = nullptr;
uint32_t gAwbCell = 0;
uint32_t gAeCell = 0;

template <typename Member>
void post(uint32_t* result, Member member) {
    const uint32_t value = result ? *result : 0;
    // Held while posting so the frame cannot go away in between; a frame
    // destroyed before delivery drops the queued call with itself.
    std::lock_guard lock(gMutex);
    if (!gTarget) return;
    MainFrame* frame = gTarget;
    QMetaObject::invokeMethod(
        frame, [frame, member, value] { (frame->*member)(value); }, Qt::QueuedConnection);
}
}  // namespace

void CameraCallbacks::setTarget(MainFrame* frame) {
    std::lock_guard lock(gMutex);
    gTarget = frame;
}

void CameraCallbacks::whiteBalance(uint32_t* result) { post(result, &MainFrame::onWhiteBalanceResult); }

void CameraCallbacks::exposure(uint32_t* result) { post(result, &MainFrame::onExposureResult); }

uint32_t* CameraCallbacks::whiteBalanceCell() { return &gAwbCell; }

uint32_t* CameraCallbacks::exposureCell() { return &gAeCell; }

}  // namespace tarn::app
