#pragma once
// How QN_Usb2Start makes its preview: a window when the process runs a Qt
// application, headless otherwise.
#include <QString>

#include <memory>
#include <string_view>

#include "engine/preview_host.h"
#include "qn_usb2.h"

class QWidget;

namespace tarn::engine {
class CameraEngine;
}

namespace tarn::preview {

// Null when no QApplication exists or the window cannot be made. Made on
// the application's thread (the caller waits when it is another).
std::unique_ptr<engine::PreviewHost> createWindowPreview(engine::CameraEngine& engine, QWidget* parent,
                                                         const QString& title, int x, int y, int width, int height);

// A running preview: the window when a QApplication exists (parent: a
// QWidget* or null), else headless. On failure null, with status set.
std::unique_ptr<engine::PreviewHost> createPreview(engine::CameraEngine& engine, void* parent, const char* title,
                                                   const ViewWin& view, int32_t& status);

// Shows a message and returns when it is acknowledged: a message box in a GUI
// program, the log otherwise.
void confirm(std::string_view text, std::string_view caption);

}  // namespace tarn::preview
