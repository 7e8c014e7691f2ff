#pragma once
#include <cstdint>
#include <string>

#include "frame_stamp.h"

namespace tarn::media {

// One raw frame as the camera library delivered it (fixed up, perhaps
// transposed) and what is known of it.
struct RawStill {
    const uint8_t* mosaic = nullptr;
    uint32_t width = 0, height = 0;  // bytes a row and rows, as delivered
    bool blueFirst = false;          // colour phase: blue at row 0, column 0
    bool flipped = false;            // the user sees the picture upside down
    std::string serial;              // the camera's serial text
    std::string software;            // the program writing the file
    FrameStamp stamp;                // settings and times of the frame
};

// Writes the frame as an uncompressed 8-bit CFA DNG that raw converters
// open. False with a message naming the file on failure; no file is left
// then.
bool writeDng(const std::string& path, const RawStill& still, std::string& error);

// The text kept as the DNG's image description: the capture settings, which
// have no standard tag in the camera's units.
std::string describeRawStill(const FrameStamp& stamp);

}  // namespace tarn::media
