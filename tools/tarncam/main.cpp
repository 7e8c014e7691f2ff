// tarncam: the camera from the command line, over the public C interface.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera_choice.h"
#include "controls.h"
#include "help_text.h"
#include "live_commands.h"
#include "monitor_command.h"
#include "options.h"
#include "output_file.h"
#include "qn_usb2.h"
#ifdef TARNCAM_SERVE
#include "serve_command.h"
#endif
#include "status_text.h"
#include "still_files.h"

namespace {

// Owns one opened camera.
class Camera {
public:
    // Returns the status of openChosenCamera, which fills ordinal_ and handle_. The destructor
    // closes handle_ only when it is non-null.
    int open(const CapInfo& cap) {
        status_ = tarncam::openChosenCamera(cap, &ordinal_, &handle_);
        return status_;
    }
    // Closing on scope exit means every early return in the commands releases the camera.
    ~Camera() {
        if (handle_) QN_Usb2Uninit(&handle_);
    }
    CameraHandle handle() const { return handle_; }
    uint32_t ordinal() const { return ordinal_; }
    // Any failure reported by the library shows as "(none)" rather than as an error.
    std::string serial() const {
        char text[QN_SERIAL_BUFFER_SIZE] = {};
        return QN_Usb2GetSerial(handle_, text) == QN_STATUS_OK ? text : "(none)";
    }

private:
    CameraHandle handle_ = nullptr;
    uint32_t ordinal_ = 0;
    int status_ = 0;
};

// Exit status 1 marks runtime failures; usage errors elsewhere return 2.
int fail(const char* what, int status) {
    std::fprintf(stderr, "tarncam: %s: %s\n", what, tarncam::statusText(status));
    return 1;
}

int failOpen(int status) {
    std::fprintf(stderr, "tarncam: cannot open a camera: %s\n", tarncam::openFailureText(status).c_str());
    return 1;
}

// Prints the attached cameras as text, or with json as an array of objects.
int commandList(bool json) {
    std::vector<QN_CameraEntry> cameras(8);
    uint32_t count = 0;
    for (;;) {  // a camera may arrive between the two calls
        if (const int status = QN_Usb2EnumCameras(cameras.data(), uint32_t(cameras.size()), &count);
            status != QN_STATUS_OK)
            return fail("cannot list the cameras", status);
        // The array starts with 8 slots. If 10 cameras are reported, count exceeds the capacity,
        // so it grows to 10 and the enumeration is asked again.
        if (count <= cameras.size()) break;
        cameras.resize(count);
    }
    if (json) {
        // Each entry after the first is preceded by a comma, and every entry starts on a new line.
        // With no cameras the output is "[]", and an empty serial becomes null.
        std::printf("[");
        for (uint32_t i = 0; i < count; ++i)
            std::printf("%s\n  {\"ordinal\": %u, \"serial\": %s, \"in_use\": %s}", i ? "," : "", cameras[i].Ordinal,
                        cameras[i].Serial[0] ? tarncam::jsonString(cameras[i].Serial).c_str() : "null",
                        cameras[i].InUse ? "true" : "false");
        std::printf("%s]\n", count ? "\n" : "");
        return 0;
    }
    if (count == 0) {
        std::printf("no camera attached\n");
        return 0;
    }
    // free counts cameras not in use, and held is the rest. With 3 cameras, one in use, this
    // prints "2 free cameras, 1 in use".
    uint32_t free = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QN_CameraEntry& cam = cameras[i];
        std::printf("camera %u: serial %s%s\n", cam.Ordinal, cam.Serial[0] ? cam.Serial : "(none)",
                    cam.InUse ? " (in use)" : "");
        free += cam.InUse ? 0 : 1;
    }
    const uint32_t held = count - free;
    std::printf("%u free camera%s", free, free == 1 ? "" : "s");
    if (held) std::printf(", %u in use", held);
    std::printf("\n");
    return 0;
}

int commandSerial() {
    Camera cam;
    // Only the stored defaults apply here, because serial takes no window options.
    if (const int status = cam.open(tarncam::GrabOptions::defaults()); status != QN_STATUS_OK) return failOpen(status);
    char text[QN_SERIAL_BUFFER_SIZE] = {};
    if (const int status = QN_Usb2GetSerial(cam.handle(), text); status != QN_STATUS_OK)
        return fail("no serial", status);
    std::printf("%s\n", text);
    return 0;
}

const char* externalNeedsRaw = "tarncam: grab: --external takes raw frames only (.raw, .dng)\n";

// The format is checked before the output is touched, and the output is begun before the camera
// opens, so a bad path fails without opening the camera. Every early return leaves the OutputFile
// uncommitted, so its destructor discards the work file. Usage errors return 2, runtime failures
// 1.
int commandGrab(const tarncam::GrabOptions& o) {
    using tarncam::StillKind;
    const auto kind = o.still();
    if (!kind) {
        if (o.output == "-")
            std::fprintf(stderr, "tarncam: grab: -o - needs --format (png, jpg, bmp, tif, dng or raw)\n");
        else
            std::fprintf(stderr, "tarncam: grab: cannot tell the format of %s: name it %s, or give --format\n",
                         o.output.c_str(), tarncam::kStillFormats);
        return 2;
    }
    if (o.external && *kind != StillKind::Raw && *kind != StillKind::Dng) {
        std::fputs(externalNeedsRaw, stderr);
        return 2;
    }
    tarncam::OutputFile out(o.output);
    std::string error;
    if (!out.begin(error)) {
        std::fprintf(stderr, "tarncam: %s\n", error.c_str());
        return 1;
    }
    // A local copy, so that each branch can point Buffer at its own storage.
    CapInfo cap = o.cap;
    Camera cam;
    if (const int status = cam.open(cap); status != QN_STATUS_OK) return failOpen(status);
    const std::string& path = out.writePath();
    std::string summary;
    int status = 0;
    switch (*kind) {
        case StillKind::Tiff:
            status = tarncam::grabAverageTiff(cam.handle(), o, path, summary);
            break;
        case StillKind::Png:
        case StillKind::Jpeg:
            status = tarncam::grabPicture(cam.handle(), o, *kind, path, summary);
            break;
        case StillKind::Bmp: {
            if (o.clearView) QN_Usb2ClearView(cam.handle(), 1);
            // raw holds one byte per pixel of the decimated window, and rgb three times that plus
            // 65536 bytes. For 1024 x 768 that is 786432 and 2424832 bytes.
            std::vector<unsigned char> raw(uint64_t(o.frameWidth()) * o.frameHeight()), rgb(raw.size() * 3 + 4 * 16384);
            cap.Buffer = raw.data();
            if (QN_Usb2SaveFrameAsBmp(cam.handle(), &cap, rgb.data(), path.c_str()) != QN_STATUS_OK) {
                std::fprintf(stderr, "tarncam: cannot capture or write %s\n", out.name().c_str());
                return 1;
            }
            // With the orientation bit set, the summary swaps the sides: a 1024 x 768 window reads
            // "768 x 1024 colour picture".
            const bool transposed = cap.Control & QN_CONTROL_ORIENTATION;
            summary = std::to_string(transposed ? o.frameHeight() : o.frameWidth()) + " x " +
                      std::to_string(transposed ? o.frameWidth() : o.frameHeight()) + " colour picture";
            break;
        }
        case StillKind::Raw:
        case StillKind::Dng: {
            std::vector<unsigned char> frame(uint64_t(o.frameWidth()) * o.frameHeight());
            cap.Buffer = frame.data();
            if (o.external) {
                uint32_t triggered = 0;
                status = QN_Usb2GetOneFrameByExternal(cam.handle(), &cap, o.timeoutMs, &triggered);
                if (status == QN_STATUS_OK) std::fprintf(out.messages(), "triggered: %s\n", triggered ? "yes" : "no");
            } else {
                status = QN_Usb2GetRawData(cam.handle(), &cap);
            }
            if (status != QN_STATUS_OK) return fail("no frame", status);
            if (*kind == StillKind::Dng) {
                status = tarncam::writeRawDng(cam.handle(), cap, o, path, summary);
                break;
            }
            std::FILE* file = std::fopen(path.c_str(), "wb");
            bool ok = file && std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
            // errno is kept right after the write, so fclose cannot replace the reason. The
            // current errno is used only when nothing was saved.
            const int err = errno;
            if (file && std::fclose(file) != 0) ok = false;
            if (!ok) {
                std::fprintf(stderr, "tarncam: cannot write %s: %s\n", out.name().c_str(),
                             std::strerror(err ? err : errno));
                return 1;
            }
            // Raw output is described as rows of bytes, swapped when transposed: 1024 x 768
            // transposed reads "1024 rows of 768 bytes".
            const bool transposed = cap.Control & QN_CONTROL_ORIENTATION;
            summary = std::to_string(transposed ? o.frameWidth() : o.frameHeight()) + " rows of " +
                      std::to_string(transposed ? o.frameHeight() : o.frameWidth()) + " bytes";
            break;
        }
    }
    // A nonzero status from a writer returns before commit, so no partial file reaches the target.
    if (status != 0) return status;
    if (!out.commit(error)) {
        std::fprintf(stderr, "tarncam: %s\n", error.c_str());
        return 1;
    }
    // messages() is stderr when the picture itself goes to standard output.
    std::fprintf(out.messages(), "wrote %s: %s\n", out.name().c_str(), summary.c_str());
    return 0;
}

// Commands without options of their own; --bogus is named.
bool noOptions(const char* command, int argc, char** argv) {
    // Only the first leftover argument is named in the message.
    if (argc == 0) return true;
    if (argv[0][0] == '-')
        std::fprintf(stderr, "tarncam: %s: unknown option %s\n", command, argv[0]);
    else
        std::fprintf(stderr, "tarncam: %s: unexpected argument %s\n", command, argv[0]);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("tarncam %s\n", TARN_VERSION);
        return 0;
    }
    if (argc >= 2 && !std::strcmp(argv[1], "--serial")) {
        if (argc < 4 || !argv[2][0]) {
            std::fprintf(stderr, "tarncam: --serial needs a serial text and a command (tarncam --help)\n");
            return 2;
        }
        tarncam::chooseSerial(argv[2]);
        // The program name moves into argv[2] before the shift, so after it argv[0] is still the
        // program name and argv[1] is the command. That is why at least 4 words are required.
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) {
        tarncam::printUsage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        tarncam::printUsage(stdout);
        return 0;
    }
    const std::string command = argv[1];
    const int n = argc - 2;
    char** args = argv + 2;
    // A --help or -h anywhere prints that command's usage if printCommandUsage knows the command.
    // Otherwise the arguments reach the command unchanged.
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(args[i], "--help") && std::strcmp(args[i], "-h")) continue;
        if (tarncam::printCommandUsage(command, stdout)) return 0;
        break;
    }
    if (command == "list") {
        // Exactly one argument, "--json", selects JSON; anything else goes to noOptions and is
        // refused.
        const bool json = n == 1 && !std::strcmp(args[0], "--json");
        if (!json && !noOptions("list", n, args)) return 2;
        return commandList(json);
    }
    if (command == "monitor") return noOptions("monitor", n, args) ? tarncam::commandMonitor() : 2;
    // The commands below take a camera: what tarncam set stored for it is their default.
    tarncam::loadStoredControls();
    if (command == "serial") return noOptions("serial", n, args) ? commandSerial() : 2;
    if (command == "controls") return tarncam::commandControls(n, args);
    if (command == "get") return tarncam::commandGet(n, args);
    if (command == "set") return tarncam::commandSet(n, args);
    if (command == "record") return tarncam::commandRecord(n, args);
    if (command == "timelapse") return tarncam::commandTimeLapse(n, args);
    if (command == "watch") return tarncam::commandWatch(n, args);
    if (command == "bench") return tarncam::commandBench(n, args);
#ifdef TARNCAM_SERVE
    if (command == "serve") return tarncam::commandServe(n, args);
#endif
    if (command == "grab") {
        // cap starts from GrabOptions::defaults(), and the parsed options override single fields.
        tarncam::GrabOptions o;
        std::string error;
        if (!tarncam::parseGrabOptions(n, args, o, error)) {
            std::fprintf(stderr, "tarncam: grab: %s (tarncam grab --help)\n", error.c_str());
            return 2;
        }
        return commandGrab(o);
    }
    std::fprintf(stderr, "tarncam: unknown command %s (tarncam --help lists them)\n", command.c_str());
    return 2;
}
