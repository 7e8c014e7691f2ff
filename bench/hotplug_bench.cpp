// Latency of the device-change events: 100 unplug and replug cycles of a
// simulated camera that a handle holds, from the change to each event.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCycles = 100;

struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    uint32_t awaited = 0;
    bool seen = false;
    Clock::time_point at;

    static void onEvent(uint32_t event, const char*, void* user) {
        auto* self = static_cast<Latch*>(user);
        const auto now = Clock::now();
        std::lock_guard l(self->mutex);
        if (event != self->awaited || self->seen) return;
        self->seen = true;
        self->at = now;
        self->cv.notify_all();
    }
    void expect(uint32_t event) {
        std::lock_guard l(mutex);
        awaited = event;
        seen = false;
    }
    // Milliseconds from start to the awaited event, or -1 after 5 s.
    double wait(Clock::time_point start) {
        std::unique_lock l(mutex);
        if (!cv.wait_for(l, std::chrono::seconds(5), [this] { return seen; })) return -1;
        return std::chrono::duration<double, std::milli>(at - start).count();
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Each change waits for the last event it gives (lost after a removal, back
// after an arrival), so that both kinds are timed at their slowest.
void BM_UnplugReplugLatency(benchmark::State& st) {
    tarn::sim::SimOptions opt;
    opt.unthrottled = true;
    tarn::sim::Simulator sim(opt);
    ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
    CapInfo cap{};
    cap.Width = 64;
    cap.Height = 48;
    CameraHandle handle = nullptr;
    if (QN_Usb2Init("bench", nullptr, &cap, &handle) != QN_STATUS_OK) {
        st.SkipWithError("no simulated camera");
        QN_Usb2Uninit(&handle);
        return;
    }
    Latch latch;
    QN_Usb2SetDeviceChangeCallBack(&Latch::onEvent, &latch);
    std::vector<double> lost, back;
    for (auto _ : st) {
        for (int i = 0; i < kCycles; ++i) {
            latch.expect(QN_CAMERA_LOST);
            auto start = Clock::now();
            sim.unplug(0);
            lost.push_back(latch.wait(start));
            latch.expect(QN_CAMERA_BACK);
            start = Clock::now();
            sim.replug(0);
            back.push_back(latch.wait(start));
        }
    }
    QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr);
    QN_Usb2Uninit(&handle);
    ::unsetenv("QN_CAMERA_DIR");
    if (std::count(lost.begin(), lost.end(), -1.0) || std::count(back.begin(), back.end(), -1.0)) {
        st.SkipWithError("an event did not come within 5 s");
        return;
    }
    st.counters["lost_median_ms"] = percentile(lost, 0.5);
    st.counters["lost_worst_ms"] = *std::max_element(lost.begin(), lost.end());
    st.counters["back_median_ms"] = percentile(back, 0.5);
    st.counters["back_worst_ms"] = *std::max_element(back.begin(), back.end());
}
BENCHMARK(BM_UnplugReplugLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
