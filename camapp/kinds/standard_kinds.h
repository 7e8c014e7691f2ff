#pragma once
#include "shell/window_kinds.h"

namespace tarn::app {

// The program's window kinds: the live-video window for template 132 and
// the image window for 133. Every window folder plugs in here.
WindowKinds standardWindowKinds();

}  // namespace tarn::app
