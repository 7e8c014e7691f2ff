#pragma once
// The windowed preview of QN_Usb2Start: a preview window (child of parent,
// or top-level without one) at x, y with a client area of width x height,
// its threads started and the engine's overlay shown.
#include <QString>

#include <memory>

#include "preview_host.h"

class QWidget;

namespace tarn::engine {
class CameraEngine;
}

namespace tarn::preview {

// Null when no QApplication exists or the window cannot be made. Made on
// the application's thread (the caller waits when it is another).
std::unique_ptr<engine::PreviewHost> createWindowPreview(engine::CameraEngine& engine, QWidget* parent,
                                                         const QString& title, int x, int y, int width, int height);

}  // namespace tarn::preview
