#pragma once

namespace tarncam {

// A sentence for each status code of the camera interface.
const char* statusText(int status);

// The same for a failed open, telling a camera held by another program from
// no camera at all.
const char* openStatusText(int status);

}  // namespace tarncam
