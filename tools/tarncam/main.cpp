// tarncam: the camera from the command line, over the public C interface.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "camera_choice.h"
#include "live_commands.h"
#include "monitor_command.h"
#include "options.h"
#include "qn_usb2.h"
#ifdef TARNCAM_SERVE
#include "serve_command.h"
#endif
#include "status_text.h"
#include "still_files.h"

namespace {

constexpr const char* kUsage =
    "usage: tarncam [--serial S] COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  list                 the cameras that can be opened now, with their serials\n"
    "  serial               the serial text of the first free camera\n"
    "  record N [OPTIONS]   N live frames into one video file, its format from\n"
    "                       the name: -o FILE.avi (uncompressed), FILE.mkv (FFV1,\n"
    "                       lossless), FILE.mp4 (H.264), each with FILE.EXT.frames.csv\n"
    "                       (one line per frame); or as PREFIX0001.bmp ... for any\n"
    "                       other name (-o PREFIX); window options as for grab;\n"
    "                       Ctrl+C ends a recording and keeps what it took; exit\n"
    "                       status 4 when a write fails (full disk, lost drive)\n"
    "  record --on-motion --pre S --post S -o FILE [--append] [--events N]\n"
    "         [--seconds S] [--motion-region X,Y,W,H] [OPTIONS]\n"
    "                       with motion in the region (raw window columns and\n"
    "                       rows; default all): the S seconds before, then the\n"
    "                       frames until S seconds pass without motion, each\n"
    "                       event into FILE0001.mkv ... (--append: all into\n"
    "                       FILE), each with its sidecar; ends after N events,\n"
    "                       S seconds or Ctrl+C\n"
    "  timelapse --interval S --count N -o FILE [OPTIONS]\n"
    "                       N shots S seconds apart on a fixed schedule (no\n"
    "                       drift): FILE.png gives FILE0001.png ... (.bmp, .png,\n"
    "                       .tif), FILE.avi/.mkv/.mp4 one video; with\n"
    "                       FILE.EXT.frames.csv (missed shots marked dropped);\n"
    "                       window options as for grab; Ctrl+C keeps the shots\n"
    "  watch [--seconds S] [--stats]\n"
    "                       frame rate and trigger input once a second; --stats adds\n"
    "                       the focus score and the shares of pixels at 0 and 255\n"
    "  bench [--seconds S] [--clear-view] [--all-steps]\n"
    "                       frames per second of the live pipeline\n"
    "  monitor              cameras plugged in and out as it happens, one line\n"
    "                       each: time, arrived or removed, serial; until Ctrl+C\n"
    "  grab [OPTIONS]       one frame into a file: raw bytes, or a colour BMP\n"
    "                       picture when the file name ends in .bmp\n"
    "\n"
    "Options of grab:\n"
    "  -o, --output FILE    where the frame goes (default frame.raw; *.bmp: colour)\n"
    "  --clear-view         high-quality colour conversion (BMP)\n"
    "  --width N            sensor window width (default 2048)\n"
    "  --height N           sensor window height (default 1536)\n"
    "  --x N, --y N         sensor column and row of the window's corner (default 0)\n"
    "  --decimation F       1, 2, 4 or 8 (default 1)\n"
    "  --exposure N         exposure in camera units (default 500)\n"
    "  --gain R,G,B         gains 0..63 (default 35,25,50)\n"
    "  --transpose          deliver the frame transposed\n"
    "  --external           wait for the camera's external trigger\n"
    "  --timeout MS         response time-out for --external (default 2000)\n"
    "\n"
    "--serial S takes the camera with the serial text S (see list) instead of\n"
    "the first free one.\n"
    "\n"
    "The camera is taken over USB, or from the simulator folder named by the\n"
    "environment variable QN_CAMERA_DIR (see camsim --help).\n";

// Owns one opened camera.
class Camera {
public:
    int open(const CapInfo& cap) {
        status_ = tarncam::openChosenCamera(cap, &ordinal_, &handle_);
        return status_;
    }
    ~Camera() {
        if (handle_) QN_Usb2Uninit(&handle_);
    }
    CameraHandle handle() const { return handle_; }
    uint32_t ordinal() const { return ordinal_; }
    std::string serial() const {
        char text[QN_SERIAL_BUFFER_SIZE] = {};
        return QN_Usb2GetSerial(handle_, text) == QN_STATUS_OK ? text : "(none)";
    }

private:
    CameraHandle handle_ = nullptr;
    uint32_t ordinal_ = 0;
    int status_ = 0;
};

int fail(const char* what, int status) {
    std::fprintf(stderr, "tarncam: %s: %s\n", what, tarncam::statusText(status));
    return 1;
}

int failOpen(int status) {
    std::fprintf(stderr, "tarncam: cannot open a camera: %s\n", tarncam::openFailureText(status).c_str());
    return 1;
}

int commandList() {
    std::vector<QN_CameraEntry> cameras(8);
    uint32_t count = 0;
    for (;;) {  // a camera may arrive between the two calls
        if (const int status = QN_Usb2EnumCameras(cameras.data(), uint32_t(cameras.size()), &count);
            status != QN_STATUS_OK)
            return fail("cannot list the cameras", status);
        if (count <= cameras.size()) break;
        cameras.resize(count);
    }
    if (count == 0) {
        std::printf("no camera attached\n");
        return 0;
    }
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
    if (const int status = cam.open(tarncam::GrabOptions::defaults()); status != QN_STATUS_OK) return failOpen(status);
    char text[QN_SERIAL_BUFFER_SIZE] = {};
    if (const int status = QN_Usb2GetSerial(cam.handle(), text); status != QN_STATUS_OK)
        return fail("no serial", status);
    std::printf("%s\n", text);
    return 0;
}

int commandGrab(const tarncam::GrabOptions& o) {
    CapInfo cap = o.cap;
    Camera cam;
    if (const int status = cam.open(cap); status != QN_STATUS_OK) return failOpen(status);
    const uint64_t bytes = uint64_t(o.frameWidth()) * o.frameHeight();
    std::vector<unsigned char> frame(bytes);
    cap.Buffer = frame.data();
    int status;
    if (o.tiff() && o.external) {
        std::fprintf(stderr, "tarncam: --external takes raw frames only\n");
        return 2;
    }
    if (o.tiff()) return tarncam::grabAverageTiff(cam.handle(), o);
    if (o.bmp()) {
        if (o.external) {
            std::fprintf(stderr, "tarncam: --external takes raw frames only\n");
            return 2;
        }
        if (o.clearView) QN_Usb2ClearView(cam.handle(), 1);
        std::vector<unsigned char> rgb(bytes * 3);
        status = QN_Usb2SaveFrameAsBmp(cam.handle(), &cap, rgb.data(), o.output.c_str());
        if (status != QN_STATUS_OK) {
            std::fprintf(stderr, "tarncam: cannot capture or write %s\n", o.output.c_str());
            return 1;
        }
        std::printf("wrote %s: %u x %u colour picture\n", o.output.c_str(), o.frameWidth(), o.frameHeight());
        return 0;
    }
    if (o.external) {
        uint32_t triggered = 0;
        status = QN_Usb2GetOneFrameByExternal(cam.handle(), &cap, o.timeoutMs, &triggered);
        if (status == QN_STATUS_OK) std::printf("triggered: %s\n", triggered ? "yes" : "no");
    } else {
        status = QN_Usb2GetRawData(cam.handle(), &cap);
    }
    if (status != QN_STATUS_OK) return fail("no frame", status);
    if (o.dng()) return tarncam::writeRawDng(cam.handle(), cap, o);
    // Write beside the target, then rename: a failed write never leaves half a file.
    const std::string tmp = o.output + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "tarncam: cannot write %s: %s\n", o.output.c_str(), std::strerror(errno));
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), o.output.c_str()) != 0) {
        std::fprintf(stderr, "tarncam: cannot write %s: %s\n", o.output.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
        return 1;
    }
    const bool transposed = cap.Control & QN_CONTROL_ORIENTATION;
    std::printf("wrote %s: %u rows of %u bytes\n", o.output.c_str(), transposed ? o.frameWidth() : o.frameHeight(),
                transposed ? o.frameHeight() : o.frameWidth());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "--serial")) {
        if (argc < 4 || !argv[2][0]) {
            std::fprintf(stderr, "tarncam: --serial needs a serial text and a command\n%s", kUsage);
            return 2;
        }
        tarncam::chooseSerial(argv[2]);
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
#ifdef TARNCAM_SERVE
        std::fputs("\nSharing the camera:\n", argc < 2 ? stderr : stdout);
        std::fputs(tarncam::kServeUsage, argc < 2 ? stderr : stdout);
#endif
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    if (command == "list" && argc == 2) return commandList();
    if (command == "serial" && argc == 2) return commandSerial();
    if (command == "monitor" && argc == 2) return tarncam::commandMonitor();
    if (command == "record") return tarncam::commandRecord(argc - 2, argv + 2);
    if (command == "timelapse") return tarncam::commandTimeLapse(argc - 2, argv + 2);
    if (command == "watch") return tarncam::commandWatch(argc - 2, argv + 2);
    if (command == "bench") return tarncam::commandBench(argc - 2, argv + 2);
#ifdef TARNCAM_SERVE
    if (command == "serve") return tarncam::commandServe(argc - 2, argv + 2);
#endif
    if (command == "grab") {
        tarncam::GrabOptions o;
        std::string error;
        if (!tarncam::parseGrabOptions(argc - 2, argv + 2, o, error)) {
            std::fprintf(stderr, "tarncam: %s\n%s", error.c_str(), kUsage);
            return 2;
        }
        return commandGrab(o);
    }
    std::fprintf(stderr, "tarncam: unknown command or extra arguments: %s\n%s", command.c_str(), kUsage);
    return 2;
}
