#pragma once

namespace tarn::app {

// Keeps the memory of freed pictures in the process: a picture, its display
// copy and the file's bytes are tens of megabytes, and handing them back to
// the system after each open makes the next open fault in every page again.
// Blocks over 32 MB still come from the system and go back to it; at most
// 64 MB of freed memory is kept. Call once, before any thread starts.
void keepPictureMemory();

}  // namespace tarn::app
