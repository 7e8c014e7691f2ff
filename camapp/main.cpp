/*
 * Entry point. The command line is checked for help, version and simulator options before Qt
 * starts. The program then builds CamApp's options with the two window factories and, when asked
 * to, starts an in-process camera simulator whose directory is exported through QN_CAMERA_DIR
 * before CamApp is constructed. CamApp::start then runs the program, and its result is the exit
 * status.
 */
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "image/image_frame.h"
#include "image/picture/picture_memory.h"
#include "shell/cam_app.h"
#include "shell/command_ids.h"
#include "simulator.h"
#include "video/video_frame.h"

namespace {

// The program's window kinds, the one place that knows both window folders:
// the live-video window for template 132, the image window for 133.
tarn::app::WindowKinds windowKinds() {
    using namespace tarn::app;
    WindowKinds kinds;
    // Each still that the video window captures goes through ImageFrame::openFromRgbBuffer. The
    // opener reports success when a window comes back.
    kinds.add(cmd::VideoTemplate, [](MainFrame& frame, const QString&) {
        auto* video = new VideoFrame(frame);
        // Still captures open image windows.
        video->setImageOpener(
            [&frame](const unsigned char* rgb, int width, int height, int stride, const QString& title, int ppm) {
                return ImageFrame::openFromRgbBuffer(frame, rgb, width, height, stride, title, ppm) != nullptr;
            });
        return video;
    });
    kinds.add(cmd::ImageTemplate,
              [](MainFrame& frame, const QString& path) -> QWidget* { return ImageFrame::open(frame, path); });
    return kinds;
}

constexpr int kMaxSimulated = 8;  // the simulator's slots

// The simulator's slots 0 .. count-1, each with a serial of its own as camsim gives them.
tarn::sim::SimOptions simulatedCameras(int count) {
    tarn::sim::SimOptions options;
    for (int slot = 0; slot < count; ++slot)
        options.slots.push_back({.slot = slot, .serial = "QN2SIM000" + std::to_string(slot)});
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    int simulated = 0;
    // Answered before Qt starts: they need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: tarnapp [--simulate[=N]] [--connect]\n"
                "  --simulate     serve a simulated camera inside the program (no camera needed)\n"
                "  --simulate=N   serve N simulated cameras (1 to 8, serials QN2SIM0000 and up);\n"
                "                 \"Connect\" asks which and opens each in a live window of its own\n"
                "  --connect      connect to the camera and start the live video at once\n"
                "  --version      print the version\n"
                "  -h, --help     print this help\n");
            return 0;
        }
        // The last simulator option on the line wins: a later plain --simulate resets an earlier
        // count to 1.
        if (arg == "--simulate") simulated = 1;
        if (arg.starts_with("--simulate=")) {
            const std::string count(arg.substr(std::string_view("--simulate=").size()));
            char* end = nullptr;
            const long n = std::strtol(count.c_str(), &end, 10);
            // Rejects an empty count, trailing characters (as in "3x", where *end is not the
            // terminator) and counts outside 1..8, then exits with status 2 before any window
            // opens.
            if (count.empty() || *end || n < 1 || n > kMaxSimulated) {
                std::fprintf(stderr, "tarnapp: --simulate=N takes 1 to %d cameras, not \"%s\"\n", kMaxSimulated,
                             count.c_str());
                return 2;
            }
            // Within 1..8 the long always fits an int.
            simulated = int(n);
        }
        if (arg == "--version" || arg == "-v") {
            std::printf("tarnapp %s\n", TARN_VERSION);
            return 0;
        }
    }
    tarn::app::keepPictureMemory();
    QApplication qapp(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TARN_VERSION));

    const QStringList args = QApplication::arguments();
    tarn::app::CamApp::Options options;
    options.connectAtStart = args.contains(QStringLiteral("--connect"));
    options.windowKinds = windowKinds();
    // Declared before the application object: the camera closes first.
    std::unique_ptr<tarn::sim::Simulator> simulator;
    if (simulated > 0) {
        try {
            // A simulator that throws while starting ends the program with status 1, and no window
            // is shown.
            simulator = std::make_unique<tarn::sim::Simulator>(simulatedCameras(simulated));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tarnapp: the camera simulator cannot start: %s\n", e.what());
            return 1;
        }
        // Exported before CamApp is built, so everything CamApp starts sees the simulator's
        // directory.
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(simulator->dir()));
        options.simulated = true;
    }
    tarn::app::CamApp app(options);
    return app.start(QApplication::arguments());
}
