#pragma once
// The CameraHandle of the C interface is a number the library hands out, never
// an address: a closed or made-up handle finds no engine, however long the
// program keeps its copy.
#include <memory>

#include "engine/camera_engine.h"

namespace tarn::engine {

// The engine of an open handle; null for null, closed and unknown handles.
CameraEngine* fromHandle(CameraHandle h);
// Files the engine under a number never handed out before.
CameraHandle registerEngine(std::unique_ptr<CameraEngine> engine);
// Takes the engine out of the table; null when h is not open.
std::unique_ptr<CameraEngine> releaseHandle(CameraHandle h);

}  // namespace tarn::engine
