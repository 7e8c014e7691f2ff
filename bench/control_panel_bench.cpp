// The control panel's gain slider dragged across its range while the live
// picture runs at 1024 x 768 against the simulator at USB 2.0 speed: how
// long until the camera receives each new gain, measured against the frame
// time of the same run, and the longest time the GUI thread is busy in one
// turn (a slider notification, or the events that follow it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "camera/camera_session.h"
#include "camera_model.h"
#include "device/device_link.h"
#include "qn_usb2.h"
#include "settings/control_panel.h"
#include "settings/gain_page.h"
#include "shell/command_ids.h"
#include "shell/command_table.h"
#include "shell/document_template.h"
#include "shell/language_switch.h"
#include "shell/main_frame.h"
#include "simulator.h"
#include "video/capture_geometry.h"
#include "video/video_command_ids.h"
#include "video/video_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

tarn::sim::Simulator& simulator() {
    // Throttled: the bandwidth of a real USB 2.0 link sets the frame time.
    static tarn::sim::Simulator sim(tarn::sim::SimOptions{});
    return sim;
}

// The camera has the red gain level when its latest frame request carries
// it through the link's gain table.
bool cameraHasRed(int level) {
    const auto c = simulator().lastCommand(0);
    return c && tarn::sim::CameraModel::isFrameRequest(*c) &&
           c->capInfo.gain[0] == tarn::device::DeviceLink::wireGain(uint8_t(level));
}

void BM_GainDragToCamera(benchmark::State& state) {
    using namespace tarn::app;
    ::setenv("QN_CAMERA_DIR", simulator().dir().c_str(), 1);
    // The application's own path: main frame, live-video window, camera
    // session, the panel pushing through the session.
    LanguageSwitch language{QStringList{}};
    DocumentTemplate video{cmd::VideoTemplate, "\nVideo\nVideo"};
    video.setFactory([](MainFrame& f, const QString&) { return new VideoFrame(f); });
    MainFrame frame(language);
    frame.create();
    frame.setTemplates({&video});
    frame.setGeometry(0, 0, 1200, 900);
    frame.show();
    frame.commands().run(cmd::Connect);
    auto* window = dynamic_cast<VideoFrame*>(frame.activeChildWidget());
    CameraSession& camera = frame.camera();
    if (!window || !camera.started()) {
        state.SkipWithError("no live picture");
        return;
    }
    window->commands()->run(cmd::CaptureSizeFirst + CaptureGeometry::indexOf(1024, 768));
    camera.setGains(32, camera.capInfo().Gain[1], camera.capInfo().Gain[2]);
    ControlPanel panel(camera, {}, &frame);
    panel.show();
    QSlider* red = panel.gainPage()->gainSlider(GainLink::Red);

    // Warm up until frames flow and the panel has been painted once.
    const auto warm = Clock::now() + 10s;
    while (!cameraHasRed(32) && Clock::now() < warm) QApplication::processEvents();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    const uint64_t framesBefore = simulator().framesServed(0);
    const auto runStart = Clock::now();

    std::vector<double> handler, events, latencies;
    handler.reserve(state.max_iterations);
    events.reserve(state.max_iterations * 64);
    latencies.reserve(state.max_iterations);
    // A hand does not move in step with the frames: each move waits a
    // random part of a nominal frame time first (not timed).
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> phaseUs(0, 25000);
    int value = 32, step = 1;
    red->setSliderDown(true);
    for (auto _ : state) {
        const auto resume = Clock::now() + std::chrono::microseconds(phaseUs(rng));
        while (Clock::now() < resume) {
            QApplication::processEvents();
            std::this_thread::sleep_for(200us);
        }
        value += step;
        if (value == red->maximum() || value == red->minimum()) step = -step;
        const auto t0 = Clock::now();
        red->setSliderPosition(value);
        handler.push_back(ms(Clock::now() - t0));
        const auto deadline = t0 + 2s;
        while (!cameraHasRed(value) && Clock::now() < deadline) {
            const auto e0 = Clock::now();
            QApplication::processEvents();
            events.push_back(ms(Clock::now() - e0));
            std::this_thread::sleep_for(100us);
        }
        const double latency = ms(Clock::now() - t0);
        if (!cameraHasRed(value)) {
            state.SkipWithError("the camera never received the gain");
            break;
        }
        latencies.push_back(latency);
        state.SetIterationTime(latency / 1000.0);
    }
    red->setSliderDown(false);
    const double runMs = ms(Clock::now() - runStart);
    const uint64_t frames = simulator().framesServed(0) - framesBefore;
    panel.close();
    frame.close();
    if (latencies.empty() || frames == 0) return;
    const double frameMs = runMs / double(frames);
    state.counters["frame_ms"] = frameMs;
    state.counters["latency_median_per_frame"] = quantile(latencies, 0.5) / frameMs;
    state.counters["latency_p95_per_frame"] = quantile(latencies, 0.95) / frameMs;
    state.counters["latency_max_per_frame"] = quantile(latencies, 1.0) / frameMs;
    // The GUI thread's turns: one slider notification with its push, and
    // the events (the preview's frames among them) handled between moves.
    state.counters["handler_max_ms"] = quantile(handler, 1.0);
    state.counters["events_p99_ms"] = quantile(events, 0.99);
    state.counters["events_max_ms"] = quantile(events, 1.0);
    state.counters["gui_longest_turn_per_16ms"] = std::max(quantile(handler, 1.0), quantile(events, 1.0)) / 16.0;
}
BENCHMARK(BM_GainDragToCamera)->UseManualTime()->Iterations(250)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The application writes its settings store and files: keep them away
    // from the user's.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toUtf8().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillon Osprey Camera"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVEL ZAD Camera"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
