/*
 * Keeps each camera's capture and processing controls in a per-serial file and implements the
 * controls, get and set commands. A fixed table gives every control's type, range, step and
 * default. The map stored holds only the values that were set, and current falls back to the table
 * default for the rest. loadStoredControls must run first to pick the key and read its file;
 * applyStoredCapture then fills a CapInfo, and applyStoredProcessing issues library calls on an
 * open handle. set validates every argument and the resulting window before writing the map back
 * through a temporary file and a rename.
 */
#include "controls.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "camera_choice.h"

namespace tarncam {

namespace {

// Menu is used only by decimation, whose values are checked against kDecimations instead of a
// step.
enum class Type { Int, Bool, Menu, Float };

// Every type keeps its range, step and default as doubles; Bool uses 0 to 1.
struct Control {
    const char* name;
    Type type;
    double min, max, step, def;
    const char* meaning;
};

constexpr double kDecimations[] = {1, 2, 4, 8};

// First-run values are the desktop application's.
constexpr Control kControls[] = {
    {"exposure", Type::Int, 1, 10000, 1, 500, "exposure in the camera's units"},
    {"gain_red", Type::Int, 0, 63, 1, 35, "red gain"},
    {"gain_green", Type::Int, 0, 63, 1, 25, "green gain"},
    {"gain_blue", Type::Int, 0, 63, 1, 50, "blue gain"},
    {"x", Type::Int, 0, QN_SENSOR_WIDTH - 1, 1, 0, "sensor column of the window's corner"},
    {"y", Type::Int, 0, QN_SENSOR_HEIGHT - 1, 1, 0, "sensor row of the window's corner"},
    {"width", Type::Int, 1, QN_SENSOR_WIDTH, 1, QN_SENSOR_WIDTH, "sensor window width"},
    {"height", Type::Int, 1, QN_SENSOR_HEIGHT, 1, QN_SENSOR_HEIGHT, "sensor window height"},
    {"decimation", Type::Menu, 1, 8, 0, 1, "keep every n-th sample each way: 1, 2, 4 or 8"},
    {"transpose", Type::Bool, 0, 1, 1, 0, "deliver frames transposed"},
    {"blue_first", Type::Bool, 0, 1, 1, 0, "colour phase: blue and red of the mosaic exchanged"},
    {"clear_view", Type::Bool, 0, 1, 1, 0, "high-quality colour conversion"},
    {"grey", Type::Bool, 0, 1, 1, 0, "grey pictures"},
    {"gamma", Type::Float, 0.1, 10, 0.01, 1, "gamma of the pictures (1: none)"},
    {"brightness", Type::Int, -100, 100, 1, 0, "brightness added to every picture"},
    {"contrast", Type::Int, 0, 200, 1, 100, "contrast in per cent"},
    {"hue", Type::Int, 0, 200, 1, 100, "hue scale in per cent"},
    {"saturation", Type::Int, 0, 200, 1, 100, "saturation in per cent"},
    {"enhance", Type::Int, 0, 255, 1, 0, "enhancement level (0: none)"},
    {"sharpen", Type::Bool, 0, 1, 1, 0, "sharpen filter"},
    {"mean_removal", Type::Bool, 0, 1, 1, 0, "mean-removal filter"},
    {"emboss", Type::Bool, 0, 1, 1, 0, "emboss filter"},
    {"edge_detect", Type::Bool, 0, 1, 1, 0, "edge-detect filter"},
    {"gauss_blur", Type::Bool, 0, 1, 1, 0, "Gaussian blur filter"},
};

// The key is chosen by cameraKey, and the file read into stored is named after it.
std::string storeKey;                  // the camera's serial, empty when none was found
std::map<std::string, double> stored;  // what was set for it

// Linear search by exact name; null for an unknown name.
const Control* findControl(const std::string& name) {
    for (const Control& c : kControls)
        if (name == c.name) return &c;
    return nullptr;
}

double current(const Control& c) {
    const auto it = stored.find(c.name);
    return it == stored.end() ? c.def : it->second;
}
// The name must be in kControls, since the lookup's result is dereferenced unchecked.
double current(const char* name) { return current(*findControl(name)); }

const char* typeName(Type t) {
    switch (t) {
        case Type::Int:
            return "int";
        case Type::Bool:
            return "bool";
        case Type::Menu:
            return "menu";
        case Type::Float:
            return "float";
    }
    return "?";
}

// %.10g drops trailing zeros and the exponent where it can, so 500 prints as "500" and 0.01 as
// "0.01".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The serial of the camera a command takes: --serial, else the first free one.
std::string cameraKey() {
    if (!chosenSerial().empty()) return chosenSerial();
    std::vector<QN_CameraEntry> cameras(16);
    uint32_t count = 0;
    if (QN_Usb2EnumCameras(cameras.data(), uint32_t(cameras.size()), &count) != QN_STATUS_OK) return {};
    for (uint32_t i = 0; i < std::min<uint32_t>(count, uint32_t(cameras.size())); ++i)
        if (!cameras[i].InUse && cameras[i].Serial[0]) return cameras[i].Serial;
    return {};
}

// XDG_CONFIG_HOME is used only when it is absolute. Otherwise $HOME/.config is used, or "." when
// HOME is unset or empty.
std::string storeFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::string(config) + "/tarn/tarncam";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/tarn/tarncam";
}

// Every character other than letters, digits, '-' and '.' becomes '_', so "A/B 1" gives
// "A_B_1.conf" and the file stays inside the folder.
std::string storePath(const std::string& key) {
    std::string file;
    for (const char ch : key) file += std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' ? ch : '_';
    return storeFolder() + "/" + file + ".conf";
}

// A control's value from text, checked against its range and step.
std::optional<double> parseValue(const Control& c, const std::string& text, std::string& error) {
    // The message is set first, so every rejection returns with it; some cases append a hint.
    error = "bad value for " + std::string(c.name) + ": " + text;
    if (text.empty()) return std::nullopt;
    if (c.type == Type::Bool) {
        if (text == "1" || text == "on" || text == "true" || text == "yes") return 1.0;
        if (text == "0" || text == "off" || text == "false" || text == "no") return 0.0;
        error += " (0 or 1)";
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Rejects trailing text such as "5x", out-of-range numbers that set errno, and NaN or
    // infinity. Empty text was caught above, because strtod would read it as 0.
    if (errno || *end || !std::isfinite(v)) return std::nullopt;
    const std::string range = " (" + number(c.min) + " .. " + number(c.max) + ")";
    // Decimation needs an exact match with 1, 2, 4 or 8; range and step are not applied to it.
    if (c.type == Type::Menu) {
        for (const double allowed : kDecimations)
            if (v == allowed) return v;
        error += " (1, 2, 4 or 8)";
        return std::nullopt;
    }
    if (v < c.min || v > c.max) {
        error += range;
        return std::nullopt;
    }
    // Steps are counted from min with a 1e-6 tolerance. For gamma (min 0.1, step 0.01), "1.23" is
    // 113 steps and passes, while "1.234" is 113.4 steps and fails.
    const double steps = (v - c.min) / c.step;
    if (std::fabs(steps - std::round(steps)) > 1e-6) {
        error += " (steps of " + number(c.step) + ")";
        return std::nullopt;
    }
    // Int values are rounded, so "5.0000001", which the tolerance lets through, is stored as 5.
    return c.type == Type::Float ? v : std::round(v);
}

// A missing file leaves the map empty. The header comment names no control and is ignored, and a
// later line for the same control overwrites an earlier one. Always returns true.
bool readStore(const std::string& key) {
    stored.clear();
    std::ifstream in(storePath(key));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const Control* c = findControl(line.substr(0, eq));
        std::string ignored;
        // A line this version does not know, or a value out of range, is left at its default.
        if (const auto v = c ? parseValue(*c, line.substr(eq + 1), ignored) : std::nullopt) stored[c->name] = *v;
    }
    return true;
}

bool makeFolders(const std::string& path) {
    // Starts searching at index 1 so the root "/" is not tried. Each prefix up to a slash is made
    // in turn, then the whole path once find returns npos; directories that already exist are
    // accepted.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Writes to a ".part" file and renames it over the target, so the target is replaced in one step.
// Only the values held in stored are written, in table order, so defaults stay implicit. Any
// failure removes the partial file.
bool writeStore(const std::string& key, std::string& error) {
    const std::string path = storePath(key);
    if (!makeFolders(storeFolder())) {
        error = "cannot make " + storeFolder() + ": " + std::strerror(errno);
        return false;
    }
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << "# tarncam's controls of the camera " << key << "\n";
        for (const Control& c : kControls)
            if (const auto it = stored.find(c.name); it != stored.end())
                out << c.name << "=" << number(it->second) << "\n";
        // A failed open also leaves the stream bad, so this one check covers opening as well as
        // writing.
        if (!out.flush()) {
            error = "cannot write " + part;
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

std::string valueText(const Control& c) { return number(current(c)); }

// Takes --json out of the arguments; false when another option is there.
bool takeJson(int& argc, char** argv, bool& json, const char* command) {
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--json")) {
            json = true;
            continue;
        }
        if (argv[i][0] == '-' && argv[i][1]) {
            std::fprintf(stderr, "tarncam: %s: unknown option %s\n", command, argv[i]);
            return false;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return true;
}

// The exit status for a command that needs a camera key but found none.
int needCamera(const char* command) {
    std::fprintf(stderr,
                 "tarncam: %s: no free camera is attached to keep the controls for; name one with "
                 "tarncam --serial S %s\n",
                 command, command);
    return 1;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Must run before anything reads current values; without a key the controls stay at their
// defaults.
void loadStoredControls() {
    storeKey = cameraKey();
    stored.clear();
    if (!storeKey.empty()) readStore(storeKey);
}

void applyStoredCapture(CapInfo& cap) {
    cap.Exposure = uint32_t(current("exposure"));
    cap.Gain[0] = uint8_t(current("gain_red"));
    cap.Gain[1] = uint8_t(current("gain_green"));
    cap.Gain[2] = uint8_t(current("gain_blue"));
    cap.HorizontalOffset = uint32_t(current("x"));
    cap.VerticalOffset = uint32_t(current("y"));
    cap.Width = uint32_t(current("width"));
    cap.Height = uint32_t(current("height"));
    // Indexed by the decimation factor 1, 2, 4 or 8. parseValue admits only those values, and the
    // default is 1, so the other entries are never read.
    static constexpr uint8_t kBits[9] = {0, 0x00, 0x18, 0, 0x08, 0, 0, 0, 0x10};
    cap.Control = kBits[int(current("decimation"))];
    if (current("transpose") != 0) cap.Control |= QN_CONTROL_ORIENTATION;
    if (current("blue_first") != 0) cap.Control |= QN_CONTROL_PHASE;
}

// With nothing stored, no library call is made. Otherwise each call is made only when its values
// differ from the defaults: gamma 1, brightness 0, 100 for contrast, hue and saturation, and
// enhance 0.
void applyStoredProcessing(CameraHandle h) {
    if (stored.empty()) return;
    const auto on = [](const char* name) { return current(name) != 0 ? 1 : 0; };
    if (on("clear_view")) QN_Usb2ClearView(h, 1);
    if (on("grey")) QN_Usb2SetBw(h, 1);
    if (const double g = current("gamma"); g != 1.0) QN_Usb2SetGammaValue(h, float(g), 1);
    const int b = int(current("brightness")), c = int(current("contrast")), hue = int(current("hue")),
              s = int(current("saturation"));
    // The four values go in one call, so one value off its default sends all four.
    if (b != 0 || c != 100 || hue != 100 || s != 100) QN_Usb2SetImageProcess(h, b, c, hue, s, 1);
    if (const int level = int(current("enhance")); level > 0) QN_Usb2Enhanced(h, uint8_t(level), 1);
    if (on("sharpen")) QN_Usb2SharpPreview(h, 1);
    if (on("mean_removal")) QN_Usb2MeanPreview(h, 1);
    if (on("emboss")) QN_Usb2EmbossPreview(h, 1);
    if (on("edge_detect")) QN_Usb2EdgeDetectPreview(h, 1);
    if (on("gauss_blur")) QN_Usb2GaussBlurPreview(h, 1);
}

int commandControls(int argc, char** argv) {
    bool json = false;
    // Exit status 2 marks a usage error throughout these commands.
    if (!takeJson(argc, argv, json, "controls")) return 2;
    if (argc > 0) {
        std::fprintf(stderr, "tarncam: controls: unexpected argument %s\n", argv[0]);
        return 2;
    }
    if (json) {
        std::printf("{\"serial\": %s, \"controls\": [", storeKey.empty() ? "null" : jsonString(storeKey).c_str());
        // The first entry is preceded by a newline only, and each later one by a comma and a
        // newline.
        const char* sep = "\n";
        for (const Control& c : kControls) {
            std::printf("%s  {\"name\": %s, \"type\": \"%s\", \"min\": %s, \"max\": %s, ", sep,
                        jsonString(c.name).c_str(), typeName(c.type), number(c.min).c_str(), number(c.max).c_str());
            // For the menu, step is null and the allowed values are listed instead.
            if (c.type == Type::Menu)
                std::printf("\"step\": null, \"values\": [1, 2, 4, 8], ");
            else
                std::printf("\"step\": %s, ", number(c.step).c_str());
            std::printf("\"default\": %s, \"value\": %s, \"description\": %s}", number(c.def).c_str(),
                        valueText(c).c_str(), jsonString(c.meaning).c_str());
            sep = ",\n";
        }
        std::printf("\n]}\n");
        return 0;
    }
    for (const Control& c : kControls) {
        std::string range = "min=" + number(c.min) + " max=" + number(c.max);
        range += c.type == Type::Menu ? " values=1,2,4,8" : " step=" + number(c.step);
        std::printf("%14s (%-5s) : %-30s default=%-5s value=%-5s  %s\n", c.name, typeName(c.type), range.c_str(),
                    number(c.def).c_str(), valueText(c).c_str(), c.meaning);
    }
    if (storeKey.empty()) std::printf("(no free camera attached: the values are the defaults)\n");
    return 0;
}

int commandGet(int argc, char** argv) {
    bool json = false;
    if (!takeJson(argc, argv, json, "get")) return 2;
    if (argc == 0) {
        std::fprintf(stderr, "tarncam: get needs the names of controls (see tarncam controls)\n");
        return 2;
    }
    // Every name is checked before anything is printed, so one unknown name leaves stdout empty.
    std::vector<const Control*> asked;
    for (int i = 0; i < argc; ++i) {
        const Control* c = findControl(argv[i]);
        if (!c) {
            std::fprintf(stderr, "tarncam: get: unknown control %s (see tarncam controls)\n", argv[i]);
            return 2;
        }
        asked.push_back(c);
    }
    if (json) {
        std::printf("{");
        for (size_t i = 0; i < asked.size(); ++i)
            std::printf("%s%s: %s", i ? ", " : "", jsonString(asked[i]->name).c_str(), valueText(*asked[i]).c_str());
        std::printf("}\n");
    } else {
        for (const Control* c : asked) std::printf("%s=%s\n", c->name, valueText(*c).c_str());
    }
    return 0;
}

int commandSet(int argc, char** argv) {
    if (argc == 0) {
        std::fprintf(stderr, "tarncam: set needs NAME=VALUE (see tarncam controls)\n");
        return 2;
    }
    // Changes go to a copy, so a bad argument leaves stored untouched. A later argument for the
    // same control wins, and "default" removes the entry so the table default applies.
    auto changed = stored;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "tarncam: set: %s is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        const Control* c = findControl(arg.substr(0, eq));
        if (!c) {
            std::fprintf(stderr, "tarncam: set: unknown control %s (see tarncam controls)\n",
                         arg.substr(0, eq).c_str());
            return 2;
        }
        const std::string text = arg.substr(eq + 1);
        if (text == "default") {
            changed.erase(c->name);
            continue;
        }
        std::string error;
        const auto v = parseValue(*c, text, error);
        if (!v) {
            std::fprintf(stderr, "tarncam: set: %s\n", error.c_str());
            return 2;
        }
        changed[c->name] = *v;
    }
    // The window is checked whole: its parts may come in any order.
    const auto saved = std::move(stored);
    stored = changed;
    CapInfo cap{};
    applyStoredCapture(cap);
    // Offset plus size must fit the sensor, and QN_WindowFits must accept the window as well. For
    // example, x=100 with full sensor width fails the first test.
    if (cap.HorizontalOffset + cap.Width > QN_SENSOR_WIDTH || cap.VerticalOffset + cap.Height > QN_SENSOR_HEIGHT ||
        !QN_WindowFits(&cap)) {
        std::fprintf(stderr,
                     "tarncam: set: the window x=%u y=%u width=%u height=%u with decimation %u does not fit the "
                     "%u x %u sensor\n",
                     cap.HorizontalOffset, cap.VerticalOffset, cap.Width, cap.Height, QN_DecimationFactor(cap.Control),
                     QN_SENSOR_WIDTH, QN_SENSOR_HEIGHT);
        stored = saved;
        return 2;
    }
    // Validation comes first, so bad input reports 2 even without a camera. With no key, nothing
    // is written and the exit status is 1.
    if (storeKey.empty()) return needCamera("set");
    std::string error;
    if (!writeStore(storeKey, error)) {
        std::fprintf(stderr, "tarncam: set: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tarncam
