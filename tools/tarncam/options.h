#pragma once
#include <cstdint>
#include <string>

#include "qn_usb2.h"

namespace tarncam {

struct GrabOptions {
    CapInfo cap = defaults();
    std::string output = "frame.raw";
    bool external = false;
    uint32_t timeoutMs = 2000;
    bool clearView = false;
    uint32_t average = 0;  // frames averaged into a 16-bit TIFF; 0: not asked

    bool bmp() const { return output.size() > 4 && output.compare(output.size() - 4, 4, ".bmp") == 0; }
    bool dng() const;   // *.dng, any case: the raw frame as a DNG
    bool tiff() const;  // *.tif, *.tiff, any case: a 16-bit colour average

    uint32_t frameWidth() const;  // after decimation
    uint32_t frameHeight() const;
    static CapInfo defaults();
};

// Parses the options of grab; false with a message on bad input.
bool parseGrabOptions(int argc, char** argv, GrabOptions& out, std::string& error);

}  // namespace tarncam
