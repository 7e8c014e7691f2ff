#pragma once
#include "options.h"
#include "qn_usb2.h"

namespace tarncam {

// grab's still files; each returns the exit status and says what it wrote.

// The raw frame just grabbed into cap.Buffer, as a DNG.
int writeRawDng(CameraHandle handle, const CapInfo& cap, const GrabOptions& o);
// o.average colour frames (at least one) averaged into a 16-bit TIFF.
int grabAverageTiff(CameraHandle handle, const GrabOptions& o);

}  // namespace tarncam
