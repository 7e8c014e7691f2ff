/*
 * Runs the camera's live preview and publishes its frames as a PipeWire camera node, an RTSP
 * stream, or both. commandServe separates serve's own options from the window options it passes to
 * parseGrabOptions, and enforces the authentication rules. It opens and starts the camera and
 * waits for the first frames to learn their size and rate. It then builds the outlets and sets
 * Fanout::ready, after which Fanout::onFrame on the capture thread offers each frame to them. The
 * main thread polls for a stop signal or the time limit, prints exposure changes, and ends with
 * the rate, processor time and per-outlet counts.
 */
#include "serve_command.h"

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camera_choice.h"
#include "options.h"
#include "pipewire_camera.h"
#include "qn_usb2.h"
#include "rtsp_server.h"
#include "status_text.h"

namespace tarncam {

const char* const kServeUsage =
    "  serve [--pipewire] [--rtsp [ADDR:]PORT] [--user U --password-file F]\n"
    "        [--no-auth] [--mjpeg] [--seconds S] [window options]\n"
    "                       the live camera for other programs: --pipewire as\n"
    "                       a PipeWire camera node tarn-SERIAL (browsers,\n"
    "                       video calls, OBS); --rtsp as rtsp://ADDR:PORT/SERIAL\n"
    "                       and /camera (H.264; --mjpeg: Motion JPEG), on\n"
    "                       127.0.0.1 unless ADDR is given; beyond loopback a\n"
    "                       user and the password read from file F are needed\n"
    "                       (digest), or --no-auth; one line per viewer that\n"
    "                       comes or goes; until Ctrl+C or S seconds\n";

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace pub = tarn::publish;

// This flag is written by the signal handler and polled by the main loop, hence atomic.
std::atomic<bool> stopRequested{false};
void onStopSignal(int) { stopRequested = true; }

std::string clockText() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    // tv_nsec / 1000000 gives milliseconds: 42000000 ns prints as ".042".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
    return text;
}

// The first line of the file, without its line end.
bool readPassword(const std::string& path, std::string& out, std::string& error) {
    std::ifstream in(path);
    if (!in || !std::getline(in, out)) {
        error = "cannot read a password from " + path;
        return false;
    }
    // Only the first line is read. A trailing carriage return is dropped, so a file with CRLF line
    // ends yields the same password.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.empty()) {
        error = "the password file " + path + " starts with an empty line";
        return false;
    }
    return true;
}

// What the capture thread hands each frame to. The outlets are set before
// ready turns true and stay until the preview has stopped.
struct Fanout {
    // The handle is set before the frame callback is registered, because onFrame uses it to query
    // each frame's info.
    CameraHandle handle = nullptr;
    std::atomic<bool> ready{false};
    // Updated on every frame, even before ready, so the startup wait can learn the picture size
    // from them.
    std::atomic<uint32_t> width{0}, height{0};
    std::atomic<uint32_t> exposure{0};  // of the latest frame
    std::atomic<uint64_t> served{0};    // frames since the outlets were ready
    pub::Outlet* outlets[2] = {};

    static void onFrame(unsigned char* rgb, void* user) {
        auto* self = static_cast<Fanout*>(user);
        QN_FrameInfo info{};
        info.StructSize = sizeof info;
        // A frame whose info cannot be read is dropped without notice.
        if (QN_Usb2GetFrameInfo(self->handle, &info) != QN_STATUS_OK) return;
        self->width.store(info.Width, std::memory_order_relaxed);
        self->height.store(info.Height, std::memory_order_relaxed);
        self->exposure.store(info.Exposure, std::memory_order_relaxed);
        // This acquire pairs with the release store made once both outlets are set, so the outlet
        // pointers read below are complete.
        if (!self->ready.load(std::memory_order_acquire)) return;
        self->served.fetch_add(1, std::memory_order_relaxed);
        // An empty slot means that outlet was not asked for: slot 0 is PipeWire, slot 1 is RTSP.
        for (pub::Outlet* outlet : self->outlets)
            if (outlet) outlet->offer(rgb, info);
    }
};

// The camera going and coming back, for the chosen one only.
void onDeviceChange(uint32_t event, const char* serial, void* user) {
    // user points at the caller's camera.serial. That string outlives the registration because
    // EventsOff unregisters first at scope exit.
    const auto* watched = static_cast<const std::string*>(user);
    // Arrivals and removals are ignored, and so are other cameras' events.
    if (event != QN_CAMERA_LOST && event != QN_CAMERA_BACK) return;
    if (!serial || *watched != serial) return;
    std::printf("%s camera %s %s\n", clockText().c_str(), serial, event == QN_CAMERA_LOST ? "away" : "back");
    std::fflush(stdout);
}

void printStats(const char* name, const pub::Outlet* outlet) {
    if (!outlet) return;
    const pub::OutletStats st = outlet->stats();
    std::printf("%s: %llu frames offered, %llu delivered, %llu dropped\n", name,
                static_cast<unsigned long long>(st.offered), static_cast<unsigned long long>(st.delivered),
                static_cast<unsigned long long>(st.dropped));
}

}  // namespace

int commandServe(int argc, char** argv) {
    bool pipewire = false, rtsp = false, noAuth = false;
    pub::RtspOptions rtspOptions;
    std::string passwordFile, error;
    double seconds = 0;
    // The options of serve come out; the rest are window options.
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string opt = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (opt == "--pipewire") {
            pipewire = true;
        } else if (opt == "--rtsp") {
            const char* v = value();
            if (!v || !pub::parseListenAddress(v, rtspOptions.address, rtspOptions.port, error)) {
                std::fprintf(stderr, "tarncam: serve: %s\n", v ? error.c_str() : "--rtsp needs [ADDR:]PORT");
                return 2;
            }
            rtsp = true;
        } else if (opt == "--user") {
            const char* v = value();
            if (!v || !*v) {
                std::fprintf(stderr, "tarncam: serve: --user needs a name\n");
                return 2;
            }
            rtspOptions.user = v;
        } else if (opt == "--password-file") {
            const char* v = value();
            if (!v) {
                std::fprintf(stderr, "tarncam: serve: --password-file needs a file\n");
                return 2;
            }
            passwordFile = v;
        } else if (opt == "--no-auth") {
            noAuth = true;
        } else if (opt == "--mjpeg") {
            rtspOptions.codec = pub::RtspCodec::Mjpeg;
        } else if (opt == "--seconds") {
            const char* v = value();
            char* end = nullptr;
            seconds = v ? std::strtod(v, &end) : 0;
            // !(seconds > 0) refuses zero, negative values and NaN. Zero is kept internally to
            // mean no limit.
            if (!v || *end || !(seconds > 0)) {
                std::fprintf(stderr, "tarncam: serve: --seconds needs a positive number\n");
                return 2;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    GrabOptions o;
    if (!parseGrabOptions(kept, argv, o, error)) {
        std::fprintf(stderr, "tarncam: serve: %s\n", error.c_str());
        return 2;
    }
    if (!pipewire && !rtsp) {
        std::fprintf(stderr, "tarncam: serve: say --pipewire, --rtsp [ADDR:]PORT or both\n");
        return 2;
    }
    if (!passwordFile.empty() && !readPassword(passwordFile, rtspOptions.password, error)) {
        std::fprintf(stderr, "tarncam: serve: %s\n", error.c_str());
        return 2;
    }
    // For RTSP, a user and a password must come together or not at all; without --rtsp both are
    // ignored.
    if (rtsp && rtspOptions.user.empty() != rtspOptions.password.empty()) {
        std::fprintf(stderr, "tarncam: serve: --user and --password-file go together\n");
        return 2;
    }
    // A non-loopback address with no user is refused unless --no-auth is given, in which case a
    // warning is printed and allowNoAuth is set.
    if (rtsp && !pub::isLoopbackAddress(rtspOptions.address) && rtspOptions.user.empty()) {
        if (!noAuth) {
            std::fprintf(stderr,
                         "tarncam: serve: %s is reachable from other machines: give --user and --password-file, "
                         "or --no-auth to let anyone watch\n",
                         rtspOptions.address.c_str());
            return 2;
        }
        std::fprintf(stderr,
                     "tarncam: warning: serving on %s without authentication: anyone who reaches it can "
                     "watch\n",
                     rtspOptions.address.c_str());
        rtspOptions.allowNoAuth = true;
    }

    // The handlers only set the flag, and the loops below notice it at their next poll.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // Torn down in reverse: the preview stops, then the outlets go, then the
    // camera closes.
    CameraHandle handle = nullptr;
    if (const int status = openChosenCamera(o.cap, nullptr, &handle); status != QN_STATUS_OK) {
        std::fprintf(stderr, "tarncam: cannot open a camera: %s\n", openFailureText(status).c_str());
        return 1;
    }
    // Closer is declared first, so it is destroyed last and closes the camera after everything
    // else here. It holds a pointer because QN_Usb2Uninit takes the handle's address.
    struct Closer {
        CameraHandle* handle;
        ~Closer() { QN_Usb2Uninit(handle); }
    } closer{&handle};
    std::mutex capMutex;
    CapInfo cap = o.cap;  // guarded by capMutex
    std::unique_ptr<pub::PipeWireCamera> node;
    std::unique_ptr<pub::RtspServer> server;
    std::shared_ptr<pub::Outlet> stream;
    Fanout fanout;
    // Stopper is declared after node, server, stream and fanout, so it is destroyed before them
    // and stops the preview while the outlets it feeds still exist.
    struct Stopper {
        CameraHandle handle;
        ~Stopper() { QN_Usb2Stop(handle); }
    } stopper{handle};
    fanout.handle = handle;
    // The callback is registered before the preview starts, so no frame goes unseen. Until ready
    // is set, frames only update the size and exposure.
    QN_Usb2SetFrameCallBack(handle, &Fanout::onFrame, &fanout);
    if (const int status = QN_Usb2Start(handle, "tarncam", 0, 0, 0, -1, -1, nullptr, 0, 0, 0); status != QN_STATUS_OK) {
        std::fprintf(stderr, "tarncam: cannot start the preview: %s\n", statusText(status));
        return 1;
    }
    // The picture's size and the camera's rate, from its first second.
    float rate = 0;
    // The wait polls every 20 ms for up to 3 s, until the rate reaches 1 frame/s and a frame has
    // reported its width. If a frame arrived but the rate stays low, serving continues with a
    // nominal rate of 30.
    const auto until = Clock::now() + 3s;
    while (!stopRequested && Clock::now() < until &&
           (QN_Usb2GetFrameRate(handle, &rate) != QN_STATUS_OK || rate < 1.0f || !fanout.width.load()))
        std::this_thread::sleep_for(20ms);
    if (!fanout.width.load()) {
        std::fprintf(stderr, "tarncam: serve: no frame arrives from the camera\n");
        return 1;
    }
    const uint32_t width = fanout.width.load(), height = fanout.height.load();
    // The rate is rounded up: 24.3 frames/s is announced as 25.
    const uint32_t nominal = rate >= 1.0f ? uint32_t(std::lround(std::ceil(rate))) : 30;
    char serialText[QN_SERIAL_BUFFER_SIZE] = {};
    pub::CameraIdentity camera;
    camera.serial = QN_Usb2GetSerial(handle, serialText) == QN_STATUS_OK ? serialText : "camera";

    if (pipewire) {
        pub::PipeWireCamera::Options options;
        options.camera = camera;
        options.width = width;
        options.height = height;
        options.rate = nominal;
        // The node's controls start from the window options over the stored values.
        options.controls.exposure = cap.Exposure;
        std::memcpy(options.controls.gain, cap.Gain, 3);
        // A consumer's change reaches the camera from its next frame.
        options.onControls = [&](const pub::ControlValues& values) {
            std::lock_guard g(capMutex);
            cap.Exposure = values.exposure;
            std::memcpy(cap.Gain, values.gain, 3);
            QN_Usb2SetPartOfCapInfo(handle, &cap);
            std::printf("%s controls: exposure %u, gains %u,%u,%u\n", clockText().c_str(), values.exposure,
                        values.gain[0], values.gain[1], values.gain[2]);
            std::fflush(stdout);
        };
        node = pub::PipeWireCamera::create(std::move(options), error);
        if (!node) {
            std::fprintf(stderr, "tarncam: serve: %s\n", error.c_str());
            return 1;
        }
        fanout.outlets[0] = node.get();
        std::printf("pipewire: camera node %s, %u x %u\n", node->nodeName().c_str(), width, height);
    }
    if (rtsp) {
        const auto onViewer = [](bool joined, const std::string& address, unsigned viewers) {
            std::printf("%s viewer %s %s (%u watching)\n", clockText().c_str(), joined ? "joined from" : "left from",
                        address.c_str(), viewers);
            std::fflush(stdout);
        };
        server = pub::RtspServer::create(rtspOptions, onViewer, error);
        if (!server) {
            std::fprintf(stderr, "tarncam: serve: %s\n", error.c_str());
            return 1;
        }
        stream = server->addCamera(camera, width, height, nominal, true);
        // stream keeps the shared outlet alive for the whole session, and slot 1 uses its raw
        // pointer.
        fanout.outlets[1] = stream.get();
        std::printf("rtsp: %s and %s, %s, %u x %u%s\n", server->url("/" + camera.serial).c_str(),
                    server->url("/camera").c_str(), rtspOptions.codec == pub::RtspCodec::H264 ? "H.264" : "Motion JPEG",
                    width, height, rtspOptions.user.empty() ? "" : ", digest authentication");
    }
    // Registered only once the outlets exist. EventsOff, declared last, removes it first on any
    // return.
    QN_Usb2SetDeviceChangeCallBack(&onDeviceChange, &camera.serial);
    struct EventsOff {
        ~EventsOff() { QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr); }
    } eventsOff;
    // The release store publishes both outlet pointers to the capture thread, and served starts
    // counting from here.
    fanout.ready.store(true, std::memory_order_release);
    std::printf("serving %s at %.1f frames/s (Ctrl+C ends)\n", camera.serial.c_str(), double(rate));
    std::fflush(stdout);

    const auto began = Clock::now();
    const auto end = began + std::chrono::duration<double>(seconds);
    uint32_t shownExposure = fanout.exposure.load();
    // Zero seconds means no limit. The 50 ms sleep bounds how late a stop signal is noticed.
    while (!stopRequested && (seconds == 0 || Clock::now() < end)) {
        std::this_thread::sleep_for(50ms);
        // What the frames say they were taken with, once it changes.
        if (const uint32_t e = fanout.exposure.load(); e != shownExposure) {
            shownExposure = e;
            std::printf("%s frame exposure %u\n", clockText().c_str(), e);
            std::fflush(stdout);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    // Stopping here, ahead of the Stopper at scope exit, ends frame delivery before the counters
    // are read.
    QN_Usb2Stop(handle);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are summed, seconds and microseconds separately: 1.5 s plus 0.7 s gives
    // 2.20.
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The rate is frames served since ready, divided by the time since the loop began: 900 frames
    // over 30 s prints 30.0.
    std::printf("live rate %.1f frames/s over %.1f s; processor time %.2f s\n", double(fanout.served.load()) / elapsed,
                elapsed, cpu);
    printStats("pipewire", node.get());
    printStats("rtsp", stream.get());
    return 0;
}

}  // namespace tarncam
