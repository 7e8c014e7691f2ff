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

    bool bmp() const { return output.size() > 4 && output.compare(output.size() - 4, 4, ".bmp") == 0; }

    uint32_t frameWidth() const;  // after decimation
    uint32_t frameHeight() const;
    static CapInfo defaults();
};

// Parses the options of grab; false with a message on bad input.
bool parseGrabOptions(int argc, char** argv, GrabOptions& out, std::string& error);

}  // namespace tarncam
