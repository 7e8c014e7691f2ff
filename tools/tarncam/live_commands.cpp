/*
 * Runs the commands that need a live camera stream: record (a count of frames into one video or
 * into numbered BMPs, or motion-triggered events), timelapse, watch and bench. Each opens the
 * chosen camera through LivePreview, registers library callbacks that pass frames (with their
 * stamps when known) to a recorder or time-lapse object, starts the preview, then polls from the
 * main thread until the work is done, progress stalls, or SIGINT/SIGTERM sets the shared
 * interrupted flag. Where an object receives frames, it is declared before the LivePreview, so the
 * preview's destructor stops and closes the camera first. Exit statuses are 0, 1 on failure, 2 on
 * a bad command line, 4 on a failed write, and 130 on an interrupt in record, timelapse and bench.
 */
#include "live_commands.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

#include "camera_choice.h"
#include "camera_stamp.h"
#include "motion_recorder.h"
#include "options.h"
#include "qn_usb2.h"
#include "status_text.h"
#include "time_lapse.h"
#include "video_format.h"
#include "video_recorder.h"

namespace tarncam {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Written only by the signal handler and never reset, so once set, every polling loop in the
// process ends at its next look; it is atomic so those loops see the change.
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }

// One camera with a running headless preview; stops and closes on exit.
class LivePreview {
public:
    // Does nothing when no handle was set; otherwise the stream is stopped before the camera is
    // released.
    ~LivePreview() {
        if (!handle_) return;
        QN_Usb2Stop(handle_);
        QN_Usb2Uninit(&handle_);
    }
    // Passes nullptr as the second argument to openChosenCamera; a failure is reported on stderr,
    // and the caller only returns 1.
    bool open(const CapInfo& cap) {
        const int status = openChosenCamera(cap, nullptr, &handle_);
        if (status == QN_STATUS_OK) return true;
        std::fprintf(stderr, "tarncam: cannot open a camera: %s\n", openFailureText(status).c_str());
        return false;
    }
    // The counting callback is registered before the stream starts, so frames() counts from the
    // first frame; its user pointer is frames_, which lives as long as this object.
    bool start() {
        QN_Usb2SetFrameArriveCallBack(handle_, &LivePreview::onFrame, &frames_);
        const int status = QN_Usb2Start(handle_, "tarncam", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
        if (status == QN_STATUS_OK) return true;
        std::fprintf(stderr, "tarncam: cannot start the preview: %s\n", statusText(status));
        return false;
    }
    CameraHandle handle() const { return handle_; }
    uint64_t frames() const { return frames_.load(); }

private:
    // Called on the library's capture thread for each frame that arrives; the atomic add keeps the
    // count exact while the main thread reads it.
    static void onFrame(void* user) { static_cast<std::atomic<uint64_t>*>(user)->fetch_add(1); }
    CameraHandle handle_ = nullptr;
    std::atomic<uint64_t> frames_{0};
};

// True for any path stat can see, a directory included.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Accepts only a whole string that strtod consumes completely, with a value above 0 and below
// 86400 seconds: "1.5" passes, while "1.5s", "" and "0" fail. The output is written even on
// failure, so callers that allow zero test for the literal "0" themselves.
bool parseSeconds(const char* text, double& out) {
    char* end = nullptr;
    out = text ? std::strtod(text, &end) : 0;
    return text && *text && end && !*end && out > 0 && out < 86400;
}

void installSignals() {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

// Takes precedence over a stall or an interrupt when choosing the exit status.
constexpr int kWriteFailed = 4;  // exit status: the recording ended on a failed write

// Hands each live frame with its stamp to a recording or a time-lapse.
template <class Target>
struct FrameSink {
    // The recording or time-lapse object that receives every frame; it must outlive the callback
    // registration.
    Target* target;
    // The camera whose current frame stamp is read for each frame.
    CameraHandle handle;
    // The delivered frame size passed with every frame, taken from the options rather than from
    // the frame itself.
    uint32_t width, height;

    // Runs on the library's thread; the stamp is passed only when stampOfCurrentFrame succeeds,
    // otherwise the target gets nullptr.
    static void onFrame(unsigned char* rgb, void* user) {
        auto* sink = static_cast<FrameSink*>(user);
        tarn::media::FrameStamp stamp;
        const bool known = tarn::media::stampOfCurrentFrame(sink->handle, stamp);
        sink->target->submit(rgb, sink->width, sink->height, known ? &stamp : nullptr);
    }
};

// Decimal megabytes with one decimal place: 1234567 bytes gives "1.2 MB".
std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

// N live frames into one video file and its sidecar.
int recordVideo(long count, const GrabOptions& o) {
    tarn::media::VideoRecorder recorder;  // outlives the preview and its callback
    LivePreview live;
    if (!live.open(o.cap)) return 1;
    FrameSink<tarn::media::VideoRecorder> sink{&recorder, live.handle(), o.frameWidth(), o.frameHeight()};
    QN_Usb2SetFrameCallBack(live.handle(), FrameSink<tarn::media::VideoRecorder>::onFrame, &sink);
    tarn::media::VideoRecorder::Options options;
    // The recorder stops on its own after count frames, which ends the progress loop through
    // waitDone.
    options.frameLimit = uint64_t(count);
    if (!live.start()) return 1;
    // The rate the file says until the frames' own mean rate is measured.
    const auto waitUntil = Clock::now() + 3s;
    float rate = 0;
    // Polls every 20 ms for up to 3 s until the camera reports a rate of at least 1 frame/s or an
    // interrupt arrives.
    while (!interrupted && Clock::now() < waitUntil &&
           (QN_Usb2GetFrameRate(live.handle(), &rate) != QN_STATUS_OK || rate < 1.0f))
        std::this_thread::sleep_for(20ms);
    // A rate in [1, 1e6) is rounded to the nearest whole number, for example 29.6 becomes 30;
    // anything else, including no measurement, gives 0.
    options.rate = rate >= 1.0f && rate < 1.0e6f ? uint32_t(std::lround(rate)) : 0;
    std::string error;
    if (!recorder.start(o.output, sink.width, sink.height, options, error)) {
        std::fprintf(stderr, "tarncam: %s\n", error.c_str());
        return 1;
    }
    // The live count is taken here, so the printed live rate covers only the time while recording.
    const uint64_t liveBefore = live.frames();
    const auto began = Clock::now();
    uint64_t lastTaken = 0;
    auto lastProgress = Clock::now();
    bool stalled = false;
    while (!interrupted && !recorder.waitDone(100ms) && recorder.recording()) {
        const auto st = recorder.stats();
        // The progress line is rewritten in place with \r only when a new frame was taken; more
        // than 10 s without one counts as a stall and leaves the loop.
        if (st.taken != lastTaken) {
            lastTaken = st.taken;
            lastProgress = Clock::now();
            std::printf("\rrecording: %llu/%ld frames", static_cast<unsigned long long>(st.taken), count);
            std::fflush(stdout);
        } else if (Clock::now() - lastProgress > 10s) {
            stalled = true;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // The 1 ms floor avoids a division by zero when the loop ended at once.
    const double liveRate = double(live.frames() - liveBefore) / std::max(seconds, 1e-3);
    // The final statistics are read after stop, so the written count includes everything flushed
    // at the end.
    const bool complete = recorder.stop();
    const auto st = recorder.stats();
    std::printf("\rrecording: %llu/%ld frames\n", static_cast<unsigned long long>(st.written), count);
    std::printf("live rate while recording: %.1f frames/s over %.1f s\n", liveRate, seconds);
    std::printf("frames: %llu taken, %llu written, %llu dropped; %s in %s, lines in %s\n",
                static_cast<unsigned long long>(st.taken), static_cast<unsigned long long>(st.written),
                static_cast<unsigned long long>(st.dropped), megabytes(st.bytes).c_str(), o.output.c_str(),
                recorder.frameLogPath().c_str());
    // A failed write is reported with how many frames the file holds, and the status is 4 whether
    // or not a stall or an interrupt also happened.
    if (!complete) {
        std::fprintf(stderr, "tarncam: the recording ended: %s: %s; the file holds frames 1 to %llu\n",
                     o.output.c_str(), st.error.c_str(), static_cast<unsigned long long>(st.written));
        return kWriteFailed;
    }
    std::printf("wrote %s: %llu frames of %u x %u, %llu dropped\n", o.output.c_str(),
                static_cast<unsigned long long>(st.written), sink.width, sink.height,
                static_cast<unsigned long long>(st.dropped));
    // A stall is reported after the summary, so the frames already written are still counted on
    // stdout.
    if (stalled) {
        std::fprintf(stderr, "tarncam: no frame arrives (camera gone?)\n");
        return 1;
    }
    if (interrupted) {
        std::fprintf(stderr, "tarncam: interrupted\n");
        return 130;
    }
    return 0;
}

// Removes the options named in takes (each with one value) from argv into
// values; the rest stays in order for the window options.
int takeOptions(int argc, char** argv, std::initializer_list<std::pair<const char*, std::string*>> takes,
                std::string& error) {
    // Compacts argv in place: with {"--interval", "5", "-o", "x.png"} and --interval taken, it
    // returns 2 and argv begins {"-o", "x.png"}. A repeated option keeps its last value, and an
    // option at the end without a value returns -1 with error set.
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        bool taken = false;
        for (const auto& [name, value] : takes) {
            if (std::strcmp(argv[i], name)) continue;
            if (i + 1 >= argc) {
                error = std::string("missing value after ") + name;
                return -1;
            }
            *value = argv[++i];
            taken = true;
        }
        if (!taken) argv[kept++] = argv[i];
    }
    return kept;
}

// CLOCK_MONOTONIC in nanoseconds: the time base of the motion reports and of frame stamps made
// here when the camera gives none.
int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The library's motion reports carry only the result word: it is the first
// member, so its address is the sink's.
struct MotionSink {
    uint32_t result = 0;
    tarn::media::MotionRecorder* recorder = nullptr;
    CameraHandle handle = nullptr;
    uint32_t width = 0, height = 0;
};
// Standard layout is what lets the address of the first member, result, be cast back to the whole
// MotionSink in onMotion; a change that breaks standard layout fails to compile here.
static_assert(std::is_standard_layout_v<MotionSink>);
// The library passes &sink.result; any nonzero result word is reported to the recorder as motion,
// with the time of the call.
void onMotion(uint32_t* result) {
    auto* sink = reinterpret_cast<MotionSink*>(result);
    sink->recorder->motion(*result != 0, monotonicNow());
}
// When the camera gives no stamp, one is built from the current monotonic time and the sink's
// frame size; its other fields keep their defaults.
void onMotionFrame(unsigned char* rgb, void* user) {
    auto* sink = static_cast<MotionSink*>(user);
    tarn::media::FrameStamp stamp;
    if (!tarn::media::stampOfCurrentFrame(sink->handle, stamp)) {
        stamp.monotonicNs = monotonicNow();
        stamp.width = sink->width;
        stamp.height = sink->height;
    }
    sink->recorder->submit(rgb, sink->width, sink->height, stamp);
}

// record --on-motion --pre S --post S -o FILE [--append] [--events N]
// [--seconds S] [--motion-region X,Y,W,H] [window options]
int recordOnMotion(int argc, char** argv) {
    // Defaults: 2 s before and after each event, no limit on events or time (0), and an empty
    // region, meaning the whole capture window.
    std::string pre = "2", post = "2", events = "0", seconds = "0", region, error;
    bool append = false;
    int kept = 0;
    // First drops the flags that take no value, so that takeOptions and parseGrabOptions never see
    // them.
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--on-motion")) continue;
        if (!std::strcmp(argv[i], "--append")) {
            append = true;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = takeOptions(kept, argv,
                       {{"--pre", &pre},
                        {"--post", &post},
                        {"--events", &events},
                        {"--seconds", &seconds},
                        {"--motion-region", &region}},
                       error);
    GrabOptions o;
    // Cleared, so the file name can only come from -o.
    o.output.clear();
    if (argc < 0 || !parseGrabOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "tarncam: record: %s\n", error.c_str());
        return 2;
    }
    tarn::media::MotionRecorder::Options options;
    options.appendToOne = append;
    char* end = nullptr;
    const long maxEvents = std::strtol(events.c_str(), &end, 10);
    double limit = 0;
    // parseSeconds rejects zero, so each time also accepts exactly "0", which turns the pre or
    // post time off or lifts the overall limit; "0.0" still fails.
    const bool timesOk = (parseSeconds(pre.c_str(), options.preSeconds) || pre == "0") &&
                         (parseSeconds(post.c_str(), options.postSeconds) || post == "0") &&
                         (parseSeconds(seconds.c_str(), limit) || seconds == "0");
    if (pre == "0") options.preSeconds = 0;
    if (post == "0") options.postSeconds = 0;
    if (seconds == "0") limit = 0;
    const uint32_t w = o.frameWidth(), h = o.frameHeight();
    // The region is given in raw window columns and rows, so its default is the capture size and
    // not the decimated frame size.
    int rx = 0, ry = 0, rw = int(o.cap.Width), rh = int(o.cap.Height);
    char tail = 0;
    // The trailing %c makes a string with extra text give 5 conversions: "10,10,100,100" is
    // accepted, while "10,10,100,100x" fails.
    const bool regionOk =
        region.empty() || (std::sscanf(region.c_str(), "%d,%d,%d,%d%c", &rx, &ry, &rw, &rh, &tail) == 4 && rx >= 0 &&
                           ry >= 0 && rw >= 0 && rh >= 0);
    // Any bad value gives the same usage line and status 2; the output must also have a video
    // extension.
    if (!timesOk || !end || *end || maxEvents < 0 || !regionOk || !tarn::media::videoFormatOf(o.output)) {
        std::fprintf(stderr,
                     "tarncam: record --on-motion needs --pre S --post S -o FILE.avi|.mkv|.mp4 "
                     "[--append] [--events N] [--seconds S] [--motion-region X,Y,W,H]\n");
        return 2;
    }
    installSignals();
    tarn::media::MotionRecorder recorder;  // outlives the preview and its callbacks
    LivePreview live;
    if (!live.open(o.cap)) return 1;
    MotionSink sink;
    sink.recorder = &recorder;
    sink.handle = live.handle();
    sink.width = w;
    sink.height = h;
    QN_Usb2SetFrameCallBack(live.handle(), onMotionFrame, &sink);
    // The library writes its result word into sink.result, which onMotion casts back to the sink.
    QN_Usb2SetADMCallBackFunction(live.handle(), onMotion, &sink.result);
    // The thresholds and the interval keep the library's defaults.
    QN_Usb2SetAutoMotionDetect(live.handle(), rx, ry, rw, rh, 30, 20, 10);
    if (!live.start()) return 1;
    // The memory kept follows the camera's rate: it is measured first.
    float rate = 0;
    for (const auto until = Clock::now() + 3s; !interrupted && Clock::now() < until;) {
        if (QN_Usb2GetFrameRate(live.handle(), &rate) == QN_STATUS_OK && rate >= 1.0f) break;
        std::this_thread::sleep_for(20ms);
    }
    // The measured rate is rounded up, for example 29.2 gives 30; without a usable measurement 10
    // is used.
    options.rate = rate >= 1.0f && rate < 1.0e5f ? uint32_t(std::ceil(rate)) : 10;
    if (!recorder.start(o.output, w, h, options, error)) {
        std::fprintf(stderr, "tarncam: %s\n", error.c_str());
        return 1;
    }
    // Detection is turned on only after the recorder has started, so every motion report reaches a
    // running recorder.
    QN_Usb2DoAutoMotionDetect(live.handle(), 1);
    std::printf("waiting for motion (%.1f s kept before, %.1f s after; %.0f MiB)\n", options.preSeconds,
                options.postSeconds, double(tarn::media::MotionRecorder::memoryNeeded(w, h, options)) / 1048576.0);
    std::fflush(stdout);
    const auto began = Clock::now();
    uint64_t shownEvents = 0;
    bool wasRecording = false;
    // Every 50 ms this thread drives the recorder through poll and prints event changes, until a
    // failure, the event or time limit, or an interrupt.
    while (!interrupted) {
        recorder.poll();
        const auto st = recorder.stats();
        if (st.failed) break;
        // A short event may begin and end between two looks: each one is
        // still named, followed by its end.
        if (st.recording != wasRecording || st.events != shownEvents) {
            for (; shownEvents < st.events; wasRecording = true) {
                if (wasRecording) std::printf("still\n");
                ++shownEvents;
                std::printf("motion: event %llu into %s\n", static_cast<unsigned long long>(shownEvents),
                            recorder.eventPath(shownEvents - 1).c_str());
            }
            if (wasRecording && !st.recording) std::printf("still\n");
            std::fflush(stdout);
            wasRecording = st.recording;
        }
        // An event limit of 0 means no limit; with a limit, the loop ends only after the last
        // event has closed.
        if (maxEvents && st.events >= uint64_t(maxEvents) && !st.recording) break;
        if (limit > 0 && Clock::now() - began > std::chrono::duration<double>(limit)) break;
        std::this_thread::sleep_for(50ms);
    }
    // Detection and the stream are stopped before the recorder, so no report or frame arrives
    // while it finishes.
    QN_Usb2DoAutoMotionDetect(live.handle(), 0);
    QN_Usb2Stop(live.handle());
    const bool complete = recorder.stop();
    const auto st = recorder.stats();
    std::printf("events: %llu; frames: %llu written, %llu dropped\n", static_cast<unsigned long long>(st.events),
                static_cast<unsigned long long>(st.written), static_cast<unsigned long long>(st.dropped));
    if (!complete) {
        std::fprintf(stderr, "tarncam: the recording ended: %s: %s; the files hold %llu frames\n",
                     recorder.eventPath(st.events ? st.events - 1 : 0).c_str(), st.error.c_str(),
                     static_cast<unsigned long long>(st.written));
        return kWriteFailed;
    }
    if (interrupted) {
        std::fprintf(stderr, "tarncam: interrupted\n");
        return 130;
    }
    return 0;
}

// Written from the library's trigger callback and read once a second by watch.
std::atomic<uint32_t> triggerLevel{0};
void onTrigger(uint32_t* level, void*) { triggerLevel = *level; }

// The focus score and the shares of pixels at 0 and at 255 per channel.
void printStats(CameraHandle h) {
    QN_FrameStats s{};
    // The size field is filled before the call for the library to check.
    s.StructSize = sizeof s;
    // Zero width or height is treated as no frame measured yet.
    if (QN_Usb2GetFrameStats(h, &s) != QN_STATUS_OK || s.Width == 0 || s.Height == 0) {
        std::printf("   no statistics yet\n");
        return;
    }
    const double pixels = double(s.Width) * s.Height;
    // The percentage of all pixels at one value; channel 2 is printed as R and channel 0 as B.
    const auto share = [&](int channel, int value) { return 100.0 * s.Histogram[channel][value] / pixels; };
    std::printf("   focus %9.1f   at 0: R %5.2f%% G %5.2f%% B %5.2f%%   at 255: R %5.2f%% G %5.2f%% B %5.2f%%\n",
                s.FocusScore, share(2, 0), share(1, 0), share(0, 0), share(2, 255), share(1, 255), share(0, 255));
}

}  // namespace

// --on-motion anywhere sends the whole argument list to recordOnMotion; otherwise the first
// argument is the frame count.
int commandRecord(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], "--on-motion")) return recordOnMotion(argc, argv);
    if (argc < 1) {
        std::fprintf(stderr, "tarncam: record needs a number of frames\n");
        return 2;
    }
    char* end = nullptr;
    const long count = std::strtol(argv[0], &end, 10);
    // The count must be the whole argument and lie in 1..1000000: "10x", "" and "0" are refused
    // with status 2.
    if (*end || count < 1 || count > 1000000) {
        std::fprintf(stderr, "tarncam: record: bad number of frames: %s\n", argv[0]);
        return 2;
    }
    // The window options of grab; -o names the prefix of the files.
    GrabOptions o;
    o.output = "frame";
    std::string error;
    if (!parseGrabOptions(argc - 1, argv + 1, o, error)) {
        std::fprintf(stderr, "tarncam: %s\n", error.c_str());
        return 2;
    }
    installSignals();
    // A video extension goes to recordVideo; any other name becomes a prefix for numbered BMP
    // files saved from the preview.
    if (tarn::media::videoFormatOf(o.output)) return recordVideo(count, o);
    LivePreview live;
    if (!live.open(o.cap) || !live.start()) return 1;
    for (long i = 1; i <= count && !interrupted; ++i) {
        char name[32];
        // Four digits with zeros: with the default prefix, frame 1 is "frame0001.bmp"; beyond 9999
        // the number simply grows wider.
        std::snprintf(name, sizeof name, "%04ld.bmp", i);
        const std::string path = o.output + name;
        // The old file is removed first, so the wait below only ends on the newly written one.
        std::remove(path.c_str());
        QN_Usb2SavePreviewAsBmp(live.handle(), path.c_str());
        // The capture thread writes it with the next frame.
        const auto deadline = Clock::now() + 10s;
        // Polls every 1 ms; 10 s with no file means the camera stopped delivering.
        while (!fileExists(path) && !interrupted) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "\ntarncam: no frame arrives (camera gone?)\n");
                return 1;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::printf("\rrecording: %ld/%ld frames", i, count);
        std::fflush(stdout);
    }
    std::printf("\n");
    if (interrupted) {
        std::fprintf(stderr, "tarncam: interrupted\n");
        return 130;
    }
    std::printf("wrote %s0001.bmp ... %s%04ld.bmp\n", o.output.c_str(), o.output.c_str(), count);
    return 0;
}

int commandTimeLapse(int argc, char** argv) {
    std::string intervalText, countText, error;
    argc = takeOptions(argc, argv, {{"--interval", &intervalText}, {"--count", &countText}}, error);
    GrabOptions o;
    o.output.clear();
    if (argc < 0 || !parseGrabOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "tarncam: timelapse: %s\n", error.c_str());
        return 2;
    }
    double interval = 0;
    char* end = nullptr;
    // An empty count leaves end null and count 0, and both are refused below.
    const long count = countText.empty() ? 0 : std::strtol(countText.c_str(), &end, 10);
    if (!parseSeconds(intervalText.c_str(), interval) || !end || *end || count < 1 || count > 1000000 ||
        o.output.empty()) {
        std::fprintf(stderr, "tarncam: timelapse needs --interval SECONDS --count N -o FILE\n");
        return 2;
    }
    installSignals();
    tarn::media::TimeLapse series;  // outlives the preview and its callback
    LivePreview live;
    if (!live.open(o.cap)) return 1;
    FrameSink<tarn::media::TimeLapse> sink{&series, live.handle(), o.frameWidth(), o.frameHeight()};
    tarn::media::TimeLapse::Options options;
    // Seconds to whole nanoseconds: 2.5 s gives 2500000000 ns.
    options.interval = std::chrono::nanoseconds(int64_t(std::llround(interval * 1e9)));
    options.count = uint64_t(count);
    QN_Usb2SetFrameCallBack(live.handle(), FrameSink<tarn::media::TimeLapse>::onFrame, &sink);
    if (!live.start()) return 1;
    // The schedule starts with the live frames, so the first shot is not late.
    for (const auto until = Clock::now() + 10s; !live.frames() && !interrupted;) {
        if (Clock::now() > until) {
            std::fprintf(stderr, "tarncam: no frame arrives (camera gone?)\n");
            return 1;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (!series.start(o.output, sink.width, sink.height, options, error)) {
        std::fprintf(stderr, "tarncam: %s\n", error.c_str());
        return 1;
    }
    // Starts at a value the sum cannot match, so the first look always prints; later looks print
    // only when a shot was taken or missed.
    uint64_t shown = UINT64_MAX;
    while (!interrupted && !series.waitDone(100ms)) {
        const auto st = series.stats();
        if (st.taken + st.missed == shown) continue;
        shown = st.taken + st.missed;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds until the next scheduled shot on the same monotonic clock, shown as 0 once it is
        // past.
        const double next = double(st.nextShotNs - (int64_t(now.tv_sec) * 1000000000 + now.tv_nsec)) / 1e9;
        std::printf("\rtime-lapse: %llu/%ld shots, %llu missed, next in %.1f s ",
                    static_cast<unsigned long long>(st.taken), count, static_cast<unsigned long long>(st.missed),
                    std::max(0.0, next));
        std::fflush(stdout);
    }
    // The stream is stopped before the series, so no callback submits while it finishes.
    QN_Usb2Stop(live.handle());
    const bool complete = series.stop();
    const auto st = series.stats();
    std::printf("\rtime-lapse: %llu/%ld shots, %llu missed\n", static_cast<unsigned long long>(st.taken), count,
                static_cast<unsigned long long>(st.missed));
    if (!complete) {
        std::fprintf(stderr, "tarncam: the time-lapse ended: %s; it holds %llu shots\n", st.error.c_str(),
                     static_cast<unsigned long long>(st.taken));
        return kWriteFailed;
    }
    if (series.isVideo())
        std::printf("wrote %s: %llu shots, lines in %s\n", o.output.c_str(), static_cast<unsigned long long>(st.taken),
                    series.frameLogPath().c_str());
    else
        std::printf("wrote %s ... %s, lines in %s\n", series.shotPath(0).c_str(),
                    series.shotPath(uint64_t(count) - 1).c_str(), series.frameLogPath().c_str());
    if (interrupted) {
        std::fprintf(stderr, "tarncam: interrupted\n");
        return 130;
    }
    return 0;
}

// --seconds S of watch and bench; false with the message printed.
static bool takeSeconds(const char* command, int argc, char** argv, int& i, double& seconds) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "tarncam: %s: missing value after --seconds\n", command);
        return false;
    }
    if (!parseSeconds(argv[++i], seconds)) {
        std::fprintf(stderr, "tarncam: %s: bad value for --seconds: %s (seconds above 0 and below 86400)\n", command,
                     argv[i]);
        return false;
    }
    return true;
}

int commandWatch(int argc, char** argv) {
    double seconds = 0;  // 0: until interrupted
    bool stats = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds")) {
            if (!takeSeconds("watch", argc, argv, i, seconds)) return 2;
        } else if (!std::strcmp(argv[i], "--stats")) {
            stats = true;
        } else {
            std::fprintf(stderr, "tarncam: watch: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    installSignals();
    LivePreview live;
    // Opens the capture of GrabOptions::defaults(); watch takes no window options.
    if (!live.open(GrabOptions::defaults())) return 1;
    QN_Usb2SetOutTriggerCallBackWithPreview(live.handle(), onTrigger, nullptr);
    if (stats) QN_Usb2SetStatistics(live.handle(), 1);
    if (!live.start()) return 1;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // A time of 0 runs until an interrupt; each line follows a 1 s sleep, and an interrupt still
    // returns 0.
    while (!interrupted && (seconds == 0 || Clock::now() < end)) {
        std::this_thread::sleep_for(1s);
        float rate = 0;
        // The status is not checked, so the rate shows 0 when none is reported.
        QN_Usb2GetFrameRate(live.handle(), &rate);
        std::printf("frame rate %6.1f/s   trigger %u   frames %llu", double(rate), triggerLevel.load(),
                    static_cast<unsigned long long>(live.frames()));
        if (stats)
            printStats(live.handle());
        else
            std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

int commandBench(int argc, char** argv) {
    double seconds = 3;
    bool clearView = false, allSteps = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds")) {
            if (!takeSeconds("bench", argc, argv, i, seconds)) return 2;
        } else if (!std::strcmp(argv[i], "--clear-view"))
            clearView = true;
        else if (!std::strcmp(argv[i], "--all-steps"))
            allSteps = true;
        else {
            std::fprintf(stderr, "tarncam: bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    installSignals();
    const struct { uint32_t w, h; } sizes[] = {{2048, 1536}, {1024, 768}, {640, 480}};
    std::printf("live pipeline, %.0f s per size%s%s\n", seconds, clearView ? ", high-quality conversion" : "",
                allSteps ? ", every chain step on" : "");
    for (const auto& s : sizes) {
        CapInfo cap = GrabOptions::defaults();
        cap.Width = s.w;
        cap.Height = s.h;
        // Centres the window on the sensor, with half of the leftover columns and rows on each
        // side, rounded down.
        cap.HorizontalOffset = (QN_SENSOR_WIDTH - s.w) / 2;
        cap.VerticalOffset = (QN_SENSOR_HEIGHT - s.h) / 2;
        // Scoped to one size, so each camera is stopped and closed before the next size opens it
        // again.
        LivePreview live;
        if (!live.open(cap)) return 1;
        CameraHandle h = live.handle();
        QN_Usb2ClearView(h, clearView);
        if (allSteps) {
            QN_Usb2SetGammaValue(h, 1.8f, 1);
            QN_Usb2SharpPreview(h, 1);
            QN_Usb2MeanPreview(h, 1);
            QN_Usb2EmbossPreview(h, 1);
            QN_Usb2EdgeDetectPreview(h, 1);
            QN_Usb2GaussBlurPreview(h, 1);
            QN_Usb2SetBw(h, 1);
            QN_Usb2Enhanced(h, 20, 1);
            QN_Usb2SetImageProcess(h, 10, 110, 95, 105, 1);
        }
        if (!live.start()) return 1;
        std::this_thread::sleep_for(300ms);  // first frames and warm caches
        const uint64_t f0 = live.frames();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        // Frames counted over the measured elapsed time; a rate of zero prints 0 ms per frame
        // instead of dividing by zero.
        const double fps = double(live.frames() - f0) / elapsed;
        std::printf("%4u x %4u: %8.1f frames/s (%.2f ms per frame)\n", s.w, s.h, fps, fps > 0 ? 1000.0 / fps : 0.0);
        // The interrupt is checked after a size's line is printed, so the measurement already made
        // is still shown.
        if (interrupted) return 130;
    }
    return 0;
}

}  // namespace tarncam
