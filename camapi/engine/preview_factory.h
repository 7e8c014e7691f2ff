#pragma once
// How a preview is made: a window when the process runs a Qt application,
// headless otherwise.
#include <memory>
#include <string_view>

#include "preview_host.h"
#include "qn_usb2.h"

namespace tarn::engine {

class CameraEngine;

// parent: a QWidget* or null. On failure returns null with status set.
std::unique_ptr<PreviewHost> createPreview(CameraEngine& engine, void* parent, const char* title, const ViewWin& view,
                                           int32_t& status);

// Shows a message to the user and returns when it is acknowledged: a message
// box in a GUI program, the log otherwise.
void confirm(std::string_view text, std::string_view caption);

}  // namespace tarn::engine
