// The frame statistics (three picture histograms, three mosaic histograms
// and the focus score) of a 2048 x 1536 frame, beside OpenCV's calcHist for
// the three picture histograms alone: on one thread each (compare the CPU
// column), and as a caller meets them, the library counting in bands on two
// threads and calcHist with OpenCV's own threads (compare the Time column).
// The CPU column of the latter two is the whole process's, so CPU over Time
// tells how many threads worked. On a shared machine run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/kernels/demosaic.h"
#include "imaging/kernels/frame_stats.h"

#ifdef TARN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace tarn::imaging;

constexpr int kWidth = 2048, kHeight = 1536;

// A smooth scene with texture and noise, converted the way the preview does.
struct StatsFrame {
    std::vector<std::uint8_t> raw, bgr;
    StatsFrame() : raw(std::size_t(kWidth) * kHeight), bgr(raw.size() * 3) {
        std::mt19937 gen(42);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int base = (x * 255 / kWidth + y * 128 / kHeight) / 2 + ((x / 37 + y / 29) % 2) * 60;
                raw[std::size_t(y) * kWidth + x] = std::uint8_t(std::min(255, base + int(gen() % 24)));
            }
        demosaicFast(raw.data(), kWidth, kHeight, bgr.data(), ColourPhase::RedFirst, RowOrder::Upright);
    }
};

const StatsFrame& statsFrame() {
    static const StatsFrame f;
    return f;
}

void BM_FrameStats(benchmark::State& state) {
    const StatsFrame& f = statsFrame();
    QN_FrameStats s{};
    for (auto _ : state) {
        computeFrameStats(f.raw.data(), f.bgr.data(), kWidth, kHeight, ColourPhase::RedFirst, s);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FrameStats)->Unit(benchmark::kMillisecond);

void BM_FrameStatsInBands(benchmark::State& state) {
    const StatsFrame& f = statsFrame();
    BandedFrameStats banded(2);
    QN_FrameStats s{};
    for (auto _ : state) {
        banded.compute(f.raw.data(), f.bgr.data(), kWidth, kHeight, ColourPhase::RedFirst, s);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FrameStatsInBands)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

#ifdef TARN_HAVE_OPENCV
void BM_OpenCvCalcHist(benchmark::State& state) {
    // Argument: OpenCV's threads (0: its own choice).
    const int threads = int(state.range(0));
    cv::setNumThreads(threads > 0 ? threads : -1);
    const StatsFrame& f = statsFrame();
    const cv::Mat picture(kHeight, kWidth, CV_8UC3, const_cast<std::uint8_t*>(f.bgr.data()));
    const int bins = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist[3];
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) cv::calcHist(&picture, 1, &c, cv::Mat(), hist[c], 1, &bins, ranges);
        benchmark::DoNotOptimize(hist[2].data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_OpenCvCalcHist)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
#endif

}  // namespace
