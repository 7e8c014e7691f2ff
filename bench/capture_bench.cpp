// Still capture and recording:
// - the integer average of 10 frames of 2048 x 1536 beside OpenCV's
//   accumulate + convertTo on the same frames;
// - the live frame rate from the simulator at its USB 2.0 rate at three
//   sizes, without a recording and while recording each format, with the
//   frames dropped, the recording threads' CPU share and the file's growth.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_averager.h"
#include "live_camera.h"
#include "qn_usb2.h"
#include "video_format.h"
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
    uint32_t width = 0, height = 0;
};
void onFrame(unsigned char* rgb, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->recorder) sink->recorder->submit(rgb, sink->width, sink->height);
}

// CPU time (user + system) of each thread of this process, in seconds.
std::map<int, double> threadCpu() {
    std::map<int, double> cpu;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        cpu[std::stoi(e.path().filename().string())] = (utime + stime) / tick;
    }
    return cpu;
}

// CPU seconds of the threads in now that are not in before.
double newThreadsCpu(const std::map<int, double>& before, const std::map<int, double>& now) {
    double sum = 0;
    for (const auto& [tid, cpu] : now)
        if (!before.count(tid)) sum += cpu;
    return sum;
}

constexpr const char* kExtensions[] = {"", ".avi", ".mkv", ".mp4"};

// Arguments: format (0: no recording, 1 .avi, 2 .mkv, 3 .mp4) and width
// (the height is 3/4 of it), the window in the sensor's middle. Counters:
// the live rate, the frames dropped, the CPU share of the recording's
// threads (the writer and its encoder's workers; 1.0 = one core) and the
// file's megabytes per minute.
void BM_LiveRecord(benchmark::State& state) {
    const int format = int(state.range(0));
    const uint32_t w = uint32_t(state.range(1)), h = w * 3 / 4;
    CapInfo cap;
    CameraHandle handle = tarn::bench::openCentred(tarn::bench::pacedSimulator(), w, h, state, cap);
    if (!handle) return;
    const auto path =
        std::filesystem::temp_directory_path() / ("tarn_bench_" + std::to_string(::getpid()) + kExtensions[format]);
    const auto idle = threadCpu();
    tarn::media::VideoRecorder recorder;
    Sink sink{nullptr, w, h};
    if (format) {
        std::string error;
        tarn::media::VideoRecorder::Options o;
        o.rate = 40;
        if (!recorder.start(path.string(), w, h, o, error)) {
            QN_Usb2Uninit(&handle);
            return state.SkipWithError(error.c_str());
        }
        sink.recorder = &recorder;
    }
    QN_Usb2SetFrameCallBack(handle, onFrame, &sink);
    QN_Usb2SetFrameArriveCallBack(handle, onArrive, nullptr);
    QN_Usb2Start(handle, "bench", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    for (uint64_t f0 = arrived.load(); arrived.load() < f0 + 5;) std::this_thread::sleep_for(1ms);
    const auto before = recorder.stats();
    const auto cpuBefore = threadCpu();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint64_t seen = arrived.load(std::memory_order_acquire);
        while (arrived.load(std::memory_order_acquire) == seen) std::this_thread::sleep_for(100us);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto cpuAfter = threadCpu();
    QN_Usb2Stop(handle);
    const auto after = recorder.stats();
    QN_Usb2Uninit(&handle);
    recorder.stop();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(tarn::media::frameLogPathFor(path.string()), ec);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (!format) return;
    state.counters["dropped"] = double(after.dropped - before.dropped);
    state.counters["writer_cpu"] = (newThreadsCpu(idle, cpuAfter) - newThreadsCpu(idle, cpuBefore)) / seconds;
    state.counters["MB/min"] = double(after.bytes - before.bytes) / 1e6 / seconds * 60;
}
BENCHMARK(BM_LiveRecord)
    ->ArgNames({"format", "width"})
    ->ArgsProduct({{0, 1, 2, 3}, {640, 1024, 2048}})
    ->UseRealTime()
    ->MinTime(6.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
