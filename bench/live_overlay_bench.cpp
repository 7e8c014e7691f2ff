// The live rate at 2048 x 1536 with every analysis overlay of the live
// window on (clipping warning, line profile, focus region, measured line and
// scale bar, drawn by the application's own overlay in the library's marks
// pass, with the frame statistics on) against all of them off, on the
// simulator at its USB 2.0 pacing. The two alternate within one run, so a
// busy machine weighs on both alike; the counters give the medians.
// Runs without a display: the marks pass needs a QGuiApplication, made here
// on the offscreen platform.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "analysis/live_overlay.h"
#include "camera/camera_session.h"
#include "camera/frame_probe.h"
#include "live_camera.h"
#include "qn_usb2.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarn::app::LiveOverlay;

std::atomic<uint64_t> delivered{0};
void onFrame(unsigned char*, void*) {
    delivered.fetch_add(1, std::memory_order_release);
    delivered.notify_all();
}

// Frames per second delivered over span, from the arrival of one frame to
// that of a later one, after two frames to settle.
double liveRate(std::chrono::milliseconds span) {
    for (uint64_t f0 = delivered.load(); delivered.load() < f0 + 2;) std::this_thread::sleep_for(1ms);
    uint64_t seen = delivered.load(std::memory_order_acquire);
    delivered.wait(seen, std::memory_order_acquire);
    const uint64_t first = seen = delivered.load(std::memory_order_acquire);
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < span) {
        delivered.wait(seen, std::memory_order_acquire);
        seen = delivered.load(std::memory_order_acquire);
    }
    return double(seen - first) / std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void overlays(CameraHandle h, LiveOverlay* overlay) {
    QN_Usb2SetStatistics(h, overlay ? 1 : 0);
    QN_Usb2SetMaskCallBack(h, overlay ? &LiveOverlay::callback : nullptr, overlay);
    QN_Usb2SetMask(h, overlay ? 1 : 0);
}

// Argument: rounds of off then on.
void BM_LiveOverlays(benchmark::State& state) {
    CapInfo cap;
    CameraHandle h = tarn::bench::openCentred(tarn::bench::pacedSimulator(), 2048, 1536, state, cap);
    if (!h) return;
    // Never connected: the overlay draws at sub-sampling 1, which is what
    // this window runs at.
    tarn::app::CameraSession session;
    tarn::app::FrameProbe probe(session);
    LiveOverlay overlay(probe);
    LiveOverlay::Choices c;
    c.clipping = true;
    c.profile = true;
    c.profileLine = QLine(100, 1400, 1900, 200);
    c.focusRegion = true;
    c.region = QRect(768, 512, 512, 512);
    c.measure = true;
    c.measureLine = QLine(300, 300, 900, 700);
    c.unitsPerPixel = 0.5;
    c.unit = QStringLiteral("\u00b5m");
    c.scaleBar = true;
    overlay.setChoices(c);

    QN_Usb2SetFrameCallBack(h, onFrame, nullptr);
    QN_Usb2Start(h, "bench", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    std::vector<double> off, on, ratio;
    for (auto _ : state) {
        for (int64_t r = 0; r < state.range(0); ++r) {
            overlays(h, nullptr);
            off.push_back(liveRate(3000ms));
            overlays(h, &overlay);
            on.push_back(liveRate(3000ms));
            ratio.push_back(off.back() > 0 ? on.back() / off.back() : 0.0);
        }
    }
    overlays(h, nullptr);
    QN_Usb2Stop(h);
    QN_Usb2Uninit(&h);
    const LiveOverlay::Result drawn = overlay.result();
    if (!drawn.valid || drawn.profile.empty() || !drawn.hasRegionFocus || drawn.barPixels <= 0)
        state.SkipWithError("the overlay did not draw");
    state.counters["off/s"] = median(off);
    state.counters["on/s"] = median(on);
    state.counters["ratio"] = median(ratio);
    state.counters["ratio_min"] = ratio.empty() ? 0.0 : *std::min_element(ratio.begin(), ratio.end());
}
BENCHMARK(BM_LiveOverlays)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
