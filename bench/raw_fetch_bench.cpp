// Raw frames fetched with their readout repairs from the unthrottled
// simulator, beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/device_link.h"
#include "device/frame_fixups.h"
#include "device/sim_transport.h"
#include "simulator.h"

namespace {

using namespace tarn;

// Holds one simulator and one link opened on it, and BM_RawFetch shares them on every run through
// instance(). simulator is declared before link, so it is built first and its dir() exists when
// the SimTransport is made.
struct Rig {
    sim::Simulator simulator;
    device::DeviceLink link;
    explicit Rig(sim::SimOptions o)
        : simulator(std::move(o)), link(std::make_unique<device::SimTransport>(simulator.dir())) {
        uint32_t ordinal = 0;
        // ordinal starts at 0 and is passed to open(). Any status other than kLinkOk throws, so no
        // benchmark ever runs against a link that did not open.
        if (link.open(ordinal) != device::kLinkOk) throw std::runtime_error("no simulated camera");
    }
    static Rig& instance() {
        // This function-local static is built on the first call only. It has a single default slot
        // and unthrottled set, so repeated fetches are not paced by the simulator.
        static Rig rig([] {
            sim::SimOptions o;
            o.slots = {sim::SlotConfig{}};
            o.unthrottled = true;
            return o;
        }());
        return rig;
    }
};

void BM_RawFetch(benchmark::State& state) {
    Rig& rig = Rig::instance();
    device::WireCapInfo cap;
    // range(0) and range(1) are w and h. A nonzero range(2), the case named transpose, sets 0x80
    // in control.
    cap.width = static_cast<uint32_t>(state.range(0));
    cap.height = static_cast<uint32_t>(state.range(1));
    cap.exposure = 20;
    cap.gain = {16, 16, 16};
    cap.control = state.range(2) ? 0x80 : 0;
    // One byte per pixel, so 2048 x 1536 needs 3145728 bytes and 640 x 480 needs 307200.
    std::vector<uint8_t> frame(std::size_t(cap.width) * cap.height);
    for (auto _ : state) {
        // On a failed request the run is marked skipped and the loop is left, so the counters
        // below count only the iterations that got as far as the request.
        if (rig.link.frameRequest(cap, frame.data(), 0) != device::kLinkOk) {
            state.SkipWithError("frame request failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    // The bytes are iterations times w x h, the same byte count BM_Memcpy copies for the same
    // arguments.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
    // kIsRate divides the iteration count by the elapsed time, which gives frames per second. With
    // UseRealTime that time is wall-clock time.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Two frame sizes, each with transpose off and on, timed by the wall clock so that time spent
// waiting on the simulator counts.
BENCHMARK(BM_RawFetch)
    ->ArgNames({"w", "h", "transpose"})
    ->Args({2048, 1536, 0})
    ->Args({2048, 1536, 1})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The host side alone: the readout repairs and the transposition.
void BM_RepairAndTranspose(benchmark::State& state) {
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> data(std::size_t(w) * h, 77), out(data.size());
    for (auto _ : state) {
        // The repair runs in place on data, so every iteration after the first repairs the
        // previous iteration's output rather than fresh bytes.
        device::repairReadout(data.data(), w, h, 20);
        // With transpose the result goes through transposeFrame into out. Without it a plain
        // memcpy of the same size stands in, so the two cases differ only in how out is filled.
        if (state.range(2))
            device::transposeFrame(data.data(), w, h, out.data());
        else
            std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_RepairAndTranspose)
    ->ArgNames({"w", "h", "transpose"})
    ->Args({2048, 1536, 0})
    ->Args({2048, 1536, 1})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Unit(benchmark::kMicrosecond);

// This is the baseline: a bare copy of w x h bytes, to set beside the fetch and the host-side
// work.
void BM_Memcpy(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0)) * std::size_t(state.range(1));
    std::vector<uint8_t> a(n, 1), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Memcpy)->ArgNames({"w", "h"})->Args({2048, 1536})->Args({640, 480})->Unit(benchmark::kMicrosecond);

}  // namespace
