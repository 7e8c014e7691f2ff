#pragma once
// Diagnostic lines on stderr when the environment variable QN_USB2_LOG is
// set: preview start and stop, the first frame, camera losses and returns.
// Each line carries the wall-clock time in seconds, so outside tools can
// time the program against it.
namespace tarn::engine {

bool eventLogEnabled();
void logEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarn::engine
