#pragma once
// The camera's settings as controls, kept between runs for each camera (by
// its serial) in $XDG_CONFIG_HOME/tarn/tarncam/SERIAL.conf, the way a driver
// keeps a video device's controls: `tarncam set exposure=800` holds for every
// later command on that camera until changed, and an option on the command
// line overrides it for that command.
#include <string>

#include "qn_usb2.h"

namespace tarncam {

// Finds the camera the command will take (--serial, else the first free
// one) and reads what was set for it. Without such a camera, or without a
// file, every control is at its default.
void loadStoredControls();

// The capture record's fields as set (first-run values where nothing is).
void applyStoredCapture(CapInfo& cap);
// The picture processing as set, on a camera just opened.
void applyStoredProcessing(CameraHandle handle);

// controls [--json]: every control with its range, step, default and value.
int commandControls(int argc, char** argv);
// get NAME ... [--json]: the values of the named controls.
int commandGet(int argc, char** argv);
// set NAME=VALUE ...: checks them all, then stores them together.
int commandSet(int argc, char** argv);

// A string as a JSON string literal.
std::string jsonString(const std::string& text);

}  // namespace tarncam
