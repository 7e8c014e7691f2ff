#pragma once
// The CameraHandle of the C interface is the engine's address.
#include "engine/camera_engine.h"

namespace tarn::engine {

inline CameraEngine* fromHandle(CameraHandle h) { return reinterpret_cast<CameraEngine*>(h); }
inline CameraHandle toHandle(CameraEngine* e) { return reinterpret_cast<CameraHandle>(e); }

}  // namespace tarn::engine
