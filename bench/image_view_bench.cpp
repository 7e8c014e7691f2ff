// Drawing an image window's 1280 x 960 view of a 2048 x 1536 picture at four
// zoom factors: the whole render (hatch and scaled picture) that a scroll,
// zoom or resize costs. Ants and other small repaints copy from its result.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <memory>

#include "image/image_document.h"
#include "image/image_view.h"
#include "image/picture/picture.h"

namespace {

using namespace tarn::app;

void BM_RenderView(benchmark::State& state) {
    const double zoom = std::ldexp(1.0, int(state.range(0)));  // 2^range
    ImageDocument doc;
    Picture p(2048, 1536, 24);
    for (int y = 0; y < 1536; ++y)
        for (int x = 0; x < 2048 * 3; ++x) p.row(y)[x] = std::uint8_t((x ^ y) & 0xFF);
    doc.setPicture(std::move(p));
    while (doc.zoom() < zoom) doc.zoomIn();
    while (doc.zoom() > zoom) doc.zoomOut();
    ImageView view(doc);
    QImage target(1280, 960, QImage::Format_RGB32);
    // The middle of the picture, where every zoom has picture to draw.
    const QPoint scroll(std::max(0, int(1024 * zoom) - 640), std::max(0, int(768 * zoom) - 480));
    for (auto _ : state) {
        view.render(target, scroll);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel("zoom " + std::to_string(zoom));
}
BENCHMARK(BM_RenderView)->Arg(-3)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
