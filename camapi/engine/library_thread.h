#pragma once
// The library's own threads (capture, display, timers) mark themselves, so
// that the exports a callback must not call can refuse instead of waiting
// for the very thread that runs them.

namespace tarn::engine {

inline thread_local bool tLibraryThread = false;

inline void markLibraryThread() { tLibraryThread = true; }
inline bool onLibraryThread() { return tLibraryThread; }

}  // namespace tarn::engine
