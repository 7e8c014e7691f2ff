// The live pipeline (headless preview) against the unthrottled simulator:
// frames per second at three sizes with the fast and the high-quality
// conversion and with every chain step on, and the heap allocations made per
// frame once it runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "live_camera.h"
#include "qn_usb2.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

// Every C++ allocation of the process, the library's included.
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The pair above allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace std::chrono_literals;

enum Mode { Fast, HighQuality, EveryStep };

std::atomic<uint64_t> frames{0};
void onFrame(void*) { frames.fetch_add(1, std::memory_order_release); }

void BM_LivePipeline(benchmark::State& state) {
    CapInfo cap;
    CameraHandle h = tarn::bench::openCentred(tarn::bench::unthrottledSimulator(), uint32_t(state.range(0)),
                                              uint32_t(state.range(1)), state, cap);
    if (!h) return;
    const Mode mode = Mode(state.range(2));
    QN_Usb2ClearView(h, mode == HighQuality);
    if (mode == EveryStep) {
        tarn::bench::everyStep(h);
        QN_Usb2SetBw(h, 1);
    }
    QN_Usb2SetFrameArriveCallBack(h, onFrame, nullptr);
    QN_Usb2Start(h, "bench", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    // Warm up: the first frames reserve what the steady state reuses.
    for (uint64_t f0 = frames.load(); frames.load() < f0 + 5;) std::this_thread::sleep_for(1ms);

    const uint64_t allocBefore = allocations.load();
    const uint64_t framesBefore = frames.load();
    for (auto _ : state) {
        const uint64_t seen = frames.load(std::memory_order_acquire);
        while (frames.load(std::memory_order_acquire) == seen) std::this_thread::yield();
    }
    const uint64_t done = frames.load() - framesBefore;
    const uint64_t allocs = allocations.load() - allocBefore;
    QN_Usb2Stop(h);
    QN_Usb2Uninit(&h);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = done ? double(allocs) / double(done) : 0.0;
}

BENCHMARK(BM_LivePipeline)
    ->ArgNames({"w", "h", "mode"})
    ->ArgsProduct({{2048}, {1536}, {Fast, HighQuality, EveryStep}})
    ->ArgsProduct({{1024}, {768}, {Fast, HighQuality, EveryStep}})
    ->ArgsProduct({{640}, {480}, {Fast, HighQuality, EveryStep}})
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
