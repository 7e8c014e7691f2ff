#pragma once
// The preview threads' priorities as the API gives them (-15 idle, -2 .. 2
// lowest .. highest, 15 time-critical) on the Linux scheduling priority of
// the calling thread: its nice value, kept within what the process may set.
#include <cstdint>

namespace tarn::engine {

// The nice value a priority asks for (19 .. -20).
int niceForPriority(int32_t priority);
// Names the calling thread and applies the priority; a refused change is
// ignored.
void applyThreadPriority(const char* name, int32_t priority);

}  // namespace tarn::engine
