/*
 * Turns grab's command-line words into a GrabOptions, and maps format names and file extensions to
 * a StillKind. parseGrabOptions walks the arguments once. Each option takes its value through the
 * value lambda, numbers are range-checked by parseUnsigned, and the results are written over the
 * stored defaults already in o.cap. After the loop it checks the combinations: --average needs a
 * TIFF output, and the window must still fit after decimation. On the first error it stops with a
 * message in error, and o keeps whatever was set up to that point.
 */
#include "options.h"

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls.h"
#include "frame_averager.h"

namespace tarncam {

namespace {

constexpr uint32_t kMaxAverage = tarn::media::FrameAverager::kMaxFrames;

// Rejects null, empty, a leading minus, trailing characters, an out-of-range strtoull result and
// anything above max. For example "12x" fails, and "4294967295" passes only when max is at least
// UINT32_MAX.
bool parseUnsigned(const char* text, uint64_t max, uint32_t& out) {
    if (!text || !*text || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > max) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

std::optional<StillKind> stillKindOfName(const std::string& name) {
    static const struct {
        const char* name;
        StillKind kind;
    } kNames[] = {{"raw", StillKind::Raw},   {"bmp", StillKind::Bmp},   {"png", StillKind::Png},
                  {"jpg", StillKind::Jpeg},  {"jpeg", StillKind::Jpeg}, {"tif", StillKind::Tiff},
                  {"tiff", StillKind::Tiff}, {"dng", StillKind::Dng}};
    for (const auto& n : kNames)
        if (strcasecmp(name.c_str(), n.name) == 0) return n.kind;
    return std::nullopt;
}

std::optional<StillKind> stillKindOfPath(const std::string& path) {
    // The extension counts only if no slash follows the last dot: "shot.PNG" gives Png, while
    // "dir.v2/frame" gives none.
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    return stillKindOfName(path.substr(dot + 1));
}

std::optional<StillKind> GrabOptions::still() const {
    // A --format value wins over the extension: "-o x.png --format raw" gives Raw.
    return format.empty() ? stillKindOfPath(output) : stillKindOfName(format);
}

CapInfo GrabOptions::defaults() {
    CapInfo cap{};
    // What tarncam set stored for the camera, else the desktop application's first-run settings.
    applyStoredCapture(cap);
    return cap;
}

// Decimation divides both sides of the window: a width of 2048 with a factor of 2 gives 1024.
uint32_t GrabOptions::frameWidth() const { return cap.Width / QN_DecimationFactor(cap.Control); }
uint32_t GrabOptions::frameHeight() const { return cap.Height / QN_DecimationFactor(cap.Control); }

bool parseGrabOptions(int argc, char** argv, GrabOptions& o, std::string& error) {
    for (int i = 0; i < argc; ++i) {
        const std::string opt = argv[i];
        // value() advances i past the consumed argument, so the loop does not read it again as an
        // option. It returns null when the option is the last word.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](uint64_t max, uint32_t& out) {
            const char* v = value();
            if (parseUnsigned(v, max, out)) return true;
            error = v ? "bad value for " + opt + ": " + v + " (a whole number 0 .. " + std::to_string(max) + ")"
                      : "missing value after " + opt;
            return false;
        };
        if (opt == "-o" || opt == "--output") {
            const char* v = value();
            if (!v || !*v) {
                error = "missing file name after " + opt;
                return false;
            }
            o.output = v;
        } else if (opt == "--format") {
            const char* v = value();
            if (!v || !stillKindOfName(v)) {
                error = "bad value for --format" + (v ? std::string(": ") + v : std::string()) +
                        " (png, jpg, bmp, tif, dng or raw)";
                return false;
            }
            o.format = v;
        } else if (opt == "--width") {
            if (!number(QN_SENSOR_WIDTH, o.cap.Width)) return false;
        } else if (opt == "--height") {
            if (!number(QN_SENSOR_HEIGHT, o.cap.Height)) return false;
        } else if (opt == "--x") {
            if (!number(QN_SENSOR_WIDTH - 1, o.cap.HorizontalOffset)) return false;
        } else if (opt == "--y") {
            if (!number(QN_SENSOR_HEIGHT - 1, o.cap.VerticalOffset)) return false;
        } else if (opt == "--exposure") {
            if (!number(UINT32_MAX, o.cap.Exposure)) return false;
        } else if (opt == "--timeout") {
            if (!number(600000, o.timeoutMs)) return false;
        } else if (opt == "--decimation") {
            uint32_t f = 0;
            if (!number(8, f)) return false;
            // The table is indexed by the parsed factor, and 0xFF marks the factors 0, 3, 5, 6 and
            // 7 as refused. Only the decimation bits of Control are replaced, so the phase and
            // orientation bits set by other options survive.
            static constexpr uint8_t kBits[9] = {0xFF, 0x00, 0x18, 0xFF, 0x08, 0xFF, 0xFF, 0xFF, 0x10};
            if (kBits[f] == 0xFF) {
                error = "decimation must be 1, 2, 4 or 8";
                return false;
            }
            o.cap.Control = static_cast<uint8_t>((o.cap.Control & ~QN_CONTROL_DECIMATION) | kBits[f]);
        } else if (opt == "--gain") {
            const char* v = value();
            unsigned r, g, b;
            char tail;
            // Exactly three conversions are required, so trailing text makes the %c match too:
            // "1,2,3x" returns 4 and is refused.
            if (!v || std::sscanf(v, "%u,%u,%u%c", &r, &g, &b, &tail) != 3 || r > 63 || g > 63 || b > 63) {
                error = v ? std::string("bad value for --gain: ") + v + " (R,G,B, each 0..63)"
                          : "missing value after --gain";
                return false;
            }
            o.cap.Gain[0] = static_cast<uint8_t>(r);
            o.cap.Gain[1] = static_cast<uint8_t>(g);
            o.cap.Gain[2] = static_cast<uint8_t>(b);
        } else if (opt == "--average") {
            if (!number(kMaxAverage, o.average)) return false;
            // Zero is refused because average == 0 means "not asked" to the checks below and to
            // the callers.
            if (o.average == 0) {
                error = "--average takes 1 .. " + std::to_string(kMaxAverage) + " frames";
                return false;
            }
        } else if (opt == "--blue-first") {
            o.cap.Control |= QN_CONTROL_PHASE;
        } else if (opt == "--transpose") {
            o.cap.Control |= QN_CONTROL_ORIENTATION;
        } else if (opt == "--clear-view") {
            o.clearView = true;
        } else if (opt == "--external") {
            o.external = true;
        } else {
            error = "unknown option " + opt;
            return false;
        }
    }
    // These checks run after the loop, so --average, -o and --format may come in any order.
    if (o.average && !o.tiff()) {
        error = "--average writes a 16-bit TIFF: the file name must end in .tif or .tiff, or give --format tif";
        return false;
    }
    if (!QN_WindowFits(&o.cap)) {
        error = "the window is empty after decimation";
        return false;
    }
    return true;
}

}  // namespace tarncam
