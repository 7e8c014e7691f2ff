#pragma once

namespace tarncam {

// A sentence for each status code of the camera interface.
const char* statusText(int status);

}  // namespace tarncam
