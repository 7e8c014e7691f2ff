// Still capture and recording:
// - the integer average of 10 frames of 2048 x 1536 beside OpenCV's
//   accumulate + convertTo on the same frames;
// - the live frame rate at 1024 x 768 from the simulator at its USB 2.0 rate,
//   without and with an AVI recording (frames dropped counted).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "frame_averager.h"
#include "qn_usb2.h"
#include "simulator.h"
#include "video_recorder.h"

#ifdef TARN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace std::chrono_literals;

constexpr int kW = 2048, kH = 1536, kFrames = 10;
constexpr size_t kBytes = size_t(kW) * kH * 3;

const std::vector<std::vector<uint8_t>>& frames() {
    static const auto f = [] {
        std::vector<std::vector<uint8_t>> v(kFrames, std::vector<uint8_t>(kBytes));
        uint32_t x = 12;
        for (auto& frame : v)
            for (auto& b : frame) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
        return v;
    }();
    return f;
}

void BM_AverageFrames(benchmark::State& state) {
    tarn::media::FrameAverager avg;
    if (!avg.reserve(kBytes)) return state.SkipWithError("no memory");
    std::vector<uint8_t> out(kBytes);
    frames();  // made before the clock runs
    for (auto _ : state) {
        avg.clear();
        for (const auto& f : frames()) avg.add(f.data());
        avg.average(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes) * kFrames);
}
BENCHMARK(BM_AverageFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TARN_HAVE_OPENCV
void BM_AverageFrames_OpenCV(benchmark::State& state) {
    std::vector<cv::Mat> in;
    for (const auto& f : frames()) in.emplace_back(kH, kW, CV_8UC3, const_cast<uint8_t*>(f.data()));
    cv::Mat acc(kH, kW, CV_32FC3), out(kH, kW, CV_8UC3);
    for (auto _ : state) {
        acc.setTo(cv::Scalar::all(0));
        for (const auto& m : in) cv::accumulate(m, acc);
        acc.convertTo(out, CV_8U, 1.0 / kFrames);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes) * kFrames);
}
BENCHMARK(BM_AverageFrames_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ---- Live frame rate while recording ----

std::atomic<uint64_t> arrived{0};
void onArrive(void*) { arrived.fetch_add(1, std::memory_order_release); }

struct Sink {
    tarn::media::VideoRecorder* recorder = nullptr;
};
void onFrame(unsigned char* rgb, void* user) {
    if (auto* r = static_cast<Sink*>(user)->recorder) r->submit(rgb, 1024, 768);
}

tarn::sim::Simulator& usb2Simulator() {
    static tarn::sim::Simulator sim(tarn::sim::SimOptions{});  // the USB 2.0 bandwidth model
    return sim;
}

void BM_Live1024(benchmark::State& state) {
    const bool record = state.range(0) != 0;
    ::setenv("QN_CAMERA_DIR", usb2Simulator().dir().c_str(), 1);
    CapInfo cap{};
    cap.Width = 1024;
    cap.Height = 768;
    cap.HorizontalOffset = 512;
    cap.VerticalOffset = 384;
    cap.Exposure = 100;
    cap.Gain[0] = cap.Gain[1] = cap.Gain[2] = 16;
    CameraHandle h = nullptr;
    if (QN_Usb2Init("bench", nullptr, &cap, &h) != QN_STATUS_OK) {
        if (h) QN_Usb2Uninit(&h);
        return state.SkipWithError("no simulated camera");
    }
    const auto path = std::filesystem::temp_directory_path() / ("tarn_bench_" + std::to_string(::getpid()) + ".avi");
    tarn::media::VideoRecorder recorder;
    Sink sink;
    if (record) {
        std::string error;
        tarn::media::VideoRecorder::Options o;
        o.rate = 40;
        if (!recorder.start(path.string(), 1024, 768, o, error)) {
            QN_Usb2Uninit(&h);
            return state.SkipWithError(error.c_str());
        }
        sink.recorder = &recorder;
    }
    QN_Usb2SetFrameCallBack(h, onFrame, &sink);
    QN_Usb2SetFrameArriveCallBack(h, onArrive, nullptr);
    QN_Usb2Start(h, "bench", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    for (uint64_t f0 = arrived.load(); arrived.load() < f0 + 5;) std::this_thread::sleep_for(1ms);
    const auto before = recorder.stats();
    for (auto _ : state) {
        const uint64_t seen = arrived.load(std::memory_order_acquire);
        while (arrived.load(std::memory_order_acquire) == seen) std::this_thread::sleep_for(100us);
    }
    QN_Usb2Stop(h);
    const auto after = recorder.stats();
    QN_Usb2Uninit(&h);
    recorder.stop();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (record) state.counters["dropped"] = double(after.dropped - before.dropped);
}
BENCHMARK(BM_Live1024)
    ->ArgName("record")
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MinTime(4.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
