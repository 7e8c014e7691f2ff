// CPU time of the display thread's nearest-neighbour scaling per frame.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <vector>

#include "preview/frame_scaler.h"

namespace {

// The four arguments are the source width and height, then the target width and height.
void scaleFrame(benchmark::State& state) {
    const int sw = int(state.range(0)), sh = int(state.range(1));
    const int dw = int(state.range(2)), dh = int(state.range(3));
    std::vector<uint8_t> frame(std::size_t(sw) * std::size_t(sh) * 3);
    // Each byte is i * 7 taken modulo 256, for example byte 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7u);
    QImage target(dw, dh, QImage::Format_RGB32);
    tarn::preview::FrameScaler scaler;
    for (auto _ : state) {
        scaler.scale(frame.data(), sw, sh, target);
        benchmark::DoNotOptimize(target.constBits());
    }
    // Items are target pixels, 786,432 per iteration at 1024 x 768.
    state.SetItemsProcessed(state.iterations() * int64_t{dw} * dh);
}

}  // namespace

// The three cases halve, keep and double the frame's size.
BENCHMARK(scaleFrame)
    ->Args({2048, 1536, 1024, 768})
    ->Args({640, 480, 640, 480})
    ->Args({640, 480, 1280, 960})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
