#pragma once
// tarncam monitor: the cameras' comings and goings as they happen.
namespace tarncam {

// One line per event (local time, event, serial) until SIGINT or SIGTERM.
int commandMonitor();

}  // namespace tarncam
