// tarnsrc ! fakesink against the library's own frame callback, both on the
// simulator paced like USB 2.0, at three sizes in the same run. Each rate is
// frames over the time from the first to the last frame seen.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "qn_usb2.h"
#include "simulator.h"

namespace {

using namespace std::chrono_literals;

int64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Frames counted with the times of the first and the last.
struct Rate {
    std::atomic<uint64_t> frames{0};
    std::atomic<int64_t> firstNs{0}, lastNs{0};
    void tick() {
        const int64_t now = monotonicNow();
        if (frames.fetch_add(1, std::memory_order_relaxed) == 0) firstNs = now;
        lastNs = now;
    }
    double perSecond() const {
        const uint64_t n = frames;
        const int64_t span = lastNs - firstNs;
        return n > 1 && span > 0 ? double(n - 1) * 1e9 / double(span) : 0;
    }
};

void onFrame(unsigned char*, void* user) { static_cast<Rate*>(user)->tick(); }

GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer user) {
    static_cast<Rate*>(user)->tick();
    return GST_PAD_PROBE_OK;
}

tarn::sim::Simulator& simulator() {
    static tarn::sim::Simulator sim(tarn::sim::SimOptions{});  // paced at 40 MB/s
    return sim;
}

double sdkRate(uint32_t width, uint32_t height, std::chrono::milliseconds span) {
    CapInfo cap{};
    cap.Width = width;
    cap.Height = height;
    cap.HorizontalOffset = ((QN_SENSOR_WIDTH - width) / 2) & ~1u;
    cap.VerticalOffset = ((QN_SENSOR_HEIGHT - height) / 2) & ~1u;
    cap.Exposure = 500;
    cap.Gain[0] = 35;
    cap.Gain[1] = 25;
    cap.Gain[2] = 50;
    cap.Control = QN_CONTROL_FLIP;
    CameraHandle h = nullptr;
    uint32_t ordinal = 0;
    if (QN_Usb2Init("bench", &ordinal, &cap, &h) != QN_STATUS_OK) return 0;
    Rate rate;
    QN_Usb2SetFrameCallBack(h, &onFrame, &rate);
    QN_Usb2Start(h, "", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    std::this_thread::sleep_for(span);
    QN_Usb2Stop(h);
    QN_Usb2Uninit(&h);
    return rate.perSecond();
}

double elementRate(uint32_t width, uint32_t height, std::chrono::milliseconds span) {
    const std::string line = "tarnsrc ! video/x-raw,width=" + std::to_string(width) +
                             ",height=" + std::to_string(height) + " ! fakesink name=out sync=false";
    GstElement* pipeline = gst_parse_launch(line.c_str(), nullptr);
    if (!pipeline) return 0;
    Rate rate;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &onBuffer, &rate, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::this_thread::sleep_for(span);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return rate.perSecond();
}

void BM_TarnsrcAgainstFrameCallback(benchmark::State& state) {
    ::setenv("QN_CAMERA_DIR", simulator().dir().c_str(), 1);
    const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    // Long enough for a couple of dozen frames of the largest picture.
    const auto span = w >= 2048 ? 3000ms : 1500ms;
    // Rounds taking turns, the best of each side: on a shared machine a
    // single pass measures the neighbours' load as much as the code.
    constexpr int kRounds = 3;
    double sdk = 0, element = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            sdk = std::max(sdk, sdkRate(w, h, span));
            element = std::max(element, elementRate(w, h, span));
        }
    }
    state.counters["sdk_fps"] = sdk;
    state.counters["tarnsrc_fps"] = element;
    state.counters["ratio"] = sdk > 0 ? element / sdk : 0;
}
BENCHMARK(BM_TarnsrcAgainstFrameCallback)
    ->Args({640, 480})
    ->Args({1024, 768})
    ->Args({2048, 1536})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The plugin from the build tree unless the caller says otherwise.
    ::setenv("GST_PLUGIN_PATH", TARN_GST_PLUGIN_DIR, 0);
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    if (!gst_registry_check_feature_version(gst_registry_get(), "tarnsrc", 1, 0, 0)) {
        std::fprintf(stderr, "tarnsrc not found in %s\n", g_getenv("GST_PLUGIN_PATH"));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gst_deinit();
    return 0;
}
