#pragma once
#include <cstring>

#include "frame_stamp.h"
#include "qn_usb2.h"

namespace tarn::media {

// The library's description of a frame, for the sidecar.
inline FrameStamp stampOf(const QN_FrameInfo& info) {
    FrameStamp s;
    s.sequence = info.Sequence;
    s.monotonicNs = info.MonotonicNs;
    s.realtimeNs = info.RealtimeNs;
    s.exposure = info.Exposure;
    std::memcpy(s.gain, info.Gain, sizeof s.gain);
    s.xOffset = info.HorizontalOffset;
    s.yOffset = info.VerticalOffset;
    s.width = info.Width;
    s.height = info.Height;
    s.decimation = info.Decimation;
    s.triggered = info.Triggered != 0;
    return s;
}

// Asked inside the frame callback, the library describes the frame being
// delivered; false when it cannot.
inline bool stampOfCurrentFrame(CameraHandle handle, FrameStamp& out) {
    QN_FrameInfo info{};
    info.StructSize = sizeof info;
    if (!handle || QN_Usb2GetFrameInfo(handle, &info) != QN_STATUS_OK) return false;
    out = stampOf(info);
    return true;
}

}  // namespace tarn::media
