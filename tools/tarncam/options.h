#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "qn_usb2.h"

namespace tarncam {

// grab's file formats.
enum class StillKind { Raw, Bmp, Png, Jpeg, Tiff, Dng };

// The format an extension or a --format name stands for (any case); none for another.
std::optional<StillKind> stillKindOfName(const std::string& name);
std::optional<StillKind> stillKindOfPath(const std::string& path);
// The list for messages.
constexpr const char* kStillFormats = ".png, .jpg, .bmp, .tif, .dng or .raw";

struct GrabOptions {
    CapInfo cap = defaults();
    std::string output = "frame.raw";
    bool external = false;
    uint32_t timeoutMs = 2000;
    bool clearView = false;
    uint32_t average = 0;  // frames averaged into a 16-bit TIFF; 0: not asked

    std::string format;  // --format; empty: from the output's name

    // --format, else the output's extension; none when neither names one.
    std::optional<StillKind> still() const;
    bool tiff() const { return still() == StillKind::Tiff; }  // a 16-bit colour average

    uint32_t frameWidth() const;  // after decimation
    uint32_t frameHeight() const;
    static CapInfo defaults();
};

// Parses the options of grab; false with a message on bad input.
bool parseGrabOptions(int argc, char** argv, GrabOptions& out, std::string& error);

}  // namespace tarncam
