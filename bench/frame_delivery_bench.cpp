// Frames per second delivered to a frame callback by the headless preview,
// against a plain QN_Usb2GetRawData loop on the same simulator at its USB 2.0
// pacing, measured one right after the other so the ratio compares like with
// like: with the default settings and with every step on (gamma, the five
// filters, brightness/contrast/hue/saturation, enhancement, high-quality
// conversion), and with the frame statistics on.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "live_camera.h"
#include "qn_usb2.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum Mode { Default, EveryStep, Statistics };

// The measuring thread sleeps until a frame comes: polling would take the
// processor from the threads being measured.
std::atomic<uint64_t> delivered{0};
void onFrame(unsigned char*, void*) {
    delivered.fetch_add(1, std::memory_order_release);
    delivered.notify_all();
}

double rawLoopRate(CameraHandle h, CapInfo cap, std::chrono::milliseconds span) {
    std::vector<unsigned char> raw(QN_MAX_RAW_BYTES);
    cap.Buffer = raw.data();
    QN_Usb2GetRawData(h, &cap);  // the first request opens the stream
    int n = 0;
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < span)
        if (QN_Usb2GetRawData(h, &cap) == QN_STATUS_OK) ++n;
    return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_FrameDelivery(benchmark::State& state) {
    CapInfo cap;
    CameraHandle h = tarn::bench::openCentred(tarn::bench::pacedSimulator(), uint32_t(state.range(0)),
                                              uint32_t(state.range(1)), state, cap);
    if (!h) return;
    const double raw = rawLoopRate(h, cap, 1500ms);
    if (Mode(state.range(2)) == EveryStep) {
        QN_Usb2ClearView(h, 1);
        tarn::bench::everyStep(h);
    }
    if (Mode(state.range(2)) == Statistics) QN_Usb2SetStatistics(h, 1);
    QN_Usb2SetFrameCallBack(h, onFrame, nullptr);
    QN_Usb2Start(h, "bench", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    for (uint64_t f0 = delivered.load(); delivered.load() < f0 + 3;) std::this_thread::sleep_for(1ms);
    // From the arrival of one frame to that of a later one, every frame
    // between counted (two may come close together).
    uint64_t seen = delivered.load(std::memory_order_acquire);
    delivered.wait(seen, std::memory_order_acquire);
    const uint64_t first = seen = delivered.load(std::memory_order_acquire);
    const auto t0 = Clock::now();
    for (auto _ : state) {
        delivered.wait(seen, std::memory_order_acquire);
        seen = delivered.load(std::memory_order_acquire);
    }
    const double rate = double(seen - first) / std::chrono::duration<double>(Clock::now() - t0).count();
    QN_Usb2Stop(h);
    QN_Usb2Uninit(&h);
    state.counters["raw/s"] = raw;
    state.counters["delivered/s"] = rate;
    state.counters["ratio"] = raw > 0 ? rate / raw : 0.0;
}

BENCHMARK(BM_FrameDelivery)
    ->ArgNames({"w", "h", "mode"})
    ->ArgsProduct({{640}, {480}, {Default, EveryStep, Statistics}})
    ->ArgsProduct({{1024}, {768}, {Default, EveryStep, Statistics}})
    ->ArgsProduct({{2048}, {1536}, {Default, EveryStep, Statistics}})
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
