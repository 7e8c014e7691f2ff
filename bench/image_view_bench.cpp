// Drawing an image window's 1280 x 960 view: the whole render (hatch and
// scaled picture) that a scroll, zoom or resize costs, and what a zoom step
// or a scroll costs in all on an 8000 x 6000 picture (the view's own work
// when the zoom changes, then the render). Ants and other small repaints
// copy from the render's result.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <cmath>
#include <memory>

#include "image/image_document.h"
#include "image/image_view.h"
#include "image/picture/picture.h"

namespace {

using namespace tarn::app;

Picture pattern(int w, int h) {
    Picture p(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) p.row(y)[x] = std::uint8_t((x ^ y) & 0xFF);
    return p;
}

void setZoom(ImageDocument& doc, double zoom) {
    while (doc.zoom() < zoom) doc.zoomIn();
    while (doc.zoom() > zoom) doc.zoomOut();
}

// The middle of the picture, where every zoom has picture to draw.
QPoint middle(const ImageView& view, QSize target) {
    const QSize t = view.totalSize();
    return {std::max(0, t.width() / 2 - target.width() / 2), std::max(0, t.height() / 2 - target.height() / 2)};
}

void BM_RenderView(benchmark::State& state) {
    const double zoom = std::ldexp(1.0, int(state.range(0)));  // 2^range
    ImageDocument doc;
    doc.setPicture(pattern(2048, 1536));
    setZoom(doc, zoom);
    ImageView view(doc);
    QImage target(1280, 960, QImage::Format_RGB32);
    const QPoint scroll(std::max(0, int(1024 * zoom) - 640), std::max(0, int(768 * zoom) - 480));
    for (auto _ : state) {
        view.render(target, scroll);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel("zoom " + std::to_string(zoom));
}
BENCHMARK(BM_RenderView)->Arg(-3)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// One large picture for the zoom and scroll benches (made once: 144 MB).
struct Large {
    Large() {
        doc.setPicture(pattern(8000, 6000));
        view = std::make_unique<ImageView>(doc);
        view->resize(1280 + 2 * view->frameWidth(), 960 + 2 * view->frameWidth());
        view->show();
        QApplication::processEvents();
    }
    ImageDocument doc;
    std::unique_ptr<ImageView> view;
    QImage target{1280, 960, QImage::Format_RGB32};
};
Large& large() {
    static Large l;
    return l;
}

// A zoom step between 2^(range-1) and 2^range, each way in turn, until the
// view shows the new zoom: what the user waits for after "Zoom in"/"Zoom out".
void BM_ZoomStep8000x6000(benchmark::State& state) {
    const double zoom = std::ldexp(1.0, int(state.range(0)));
    Large& l = large();
    setZoom(l.doc, zoom / 2);
    for (auto _ : state) {
        if (l.doc.zoom() < zoom)
            l.doc.zoomIn();
        else
            l.doc.zoomOut();
        l.view->render(l.target, l.view->scrollPosition());
        benchmark::DoNotOptimize(l.target.constBits());
    }
    state.SetLabel("zoom " + std::to_string(zoom / 2) + " <-> " + std::to_string(zoom));
}
BENCHMARK(BM_ZoomStep8000x6000)->DenseRange(-2, 4)->Unit(benchmark::kMillisecond);

// A scroll by a tenth of the view, back and forth, at the zoom 2^range.
void BM_Scroll8000x6000(benchmark::State& state) {
    const double zoom = std::ldexp(1.0, int(state.range(0)));
    Large& l = large();
    setZoom(l.doc, zoom);
    ImageView& v = *l.view;
    const QPoint start = middle(v, l.target.size());
    v.setScrollPosition(start);
    const int step = v.verticalScrollBar()->singleStep();
    bool down = true;
    for (auto _ : state) {
        v.setScrollPosition(start + QPoint(down ? step : 0, down ? step : 0));
        down = !down;
        v.render(l.target, v.scrollPosition());
        benchmark::DoNotOptimize(l.target.constBits());
    }
    state.SetLabel("zoom " + std::to_string(zoom));
}
BENCHMARK(BM_Scroll8000x6000)->DenseRange(-3, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
