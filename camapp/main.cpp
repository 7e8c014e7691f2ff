#include <QApplication>

#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "image/picture/picture_memory.h"
#include "kinds/standard_kinds.h"
#include "shell/cam_app.h"
#include "simulator.h"

int main(int argc, char** argv) {
    // Answered before Qt starts: they need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: tarnapp [--simulate] [--connect]\n"
                "  --simulate   serve a simulated camera inside the program (no camera needed)\n"
                "  --connect    connect to the camera and start the live video at once\n"
                "  --version    print the version\n");
            return 0;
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
    options.windowKinds = tarn::app::standardWindowKinds();
    // Declared before the application object: the camera closes first.
    std::unique_ptr<tarn::sim::Simulator> simulator;
    if (args.contains(QStringLiteral("--simulate"))) {
        try {
            simulator =
                std::make_unique<tarn::sim::Simulator>(tarn::sim::SimOptions{.dir = {}, .slots = {{.slot = 0}}});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tarnapp: the camera simulator cannot start: %s\n", e.what());
            return 1;
        }
        qputenv("QN_CAMERA_DIR", QByteArray::fromStdString(simulator->dir()));
        options.simulated = true;
    }
    tarn::app::CamApp app(options);
    return app.start(QApplication::arguments());
}
