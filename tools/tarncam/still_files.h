#pragma once
#include <string>

#include "options.h"
#include "qn_usb2.h"

namespace tarncam {

// grab's still files, each written to path. Each returns the exit status;
// on success summary says what the file holds, else the message is printed.

// The raw frame just grabbed into cap.Buffer, as a DNG.
int writeRawDng(CameraHandle handle, const CapInfo& cap, const GrabOptions& o, const std::string& path,
                std::string& summary);
// o.average colour frames (at least one) averaged into a 16-bit TIFF.
int grabAverageTiff(CameraHandle handle, const GrabOptions& o, const std::string& path, std::string& summary);
// One colour frame as a PNG or JPEG picture.
int grabPicture(CameraHandle handle, const GrabOptions& o, StillKind kind, const std::string& path,
                std::string& summary);

}  // namespace tarncam
