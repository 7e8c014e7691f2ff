// Image-window operations on a 2048 x 1536 24-bit picture beside OpenCV's
// counterparts (one thread each), and opening a JPEG and a PNG file to a
// displayable image beside Qt's QImageReader.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "image/codec/picture_codec.h"
#include "image/picture/picture.h"
#include "image/picture/picture_memory.h"
#include "image/picture/picture_ops.h"

#ifdef TARN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using tarn::app::Picture;
using tarn::app::PictureCodec;
namespace ops = tarn::app::ops;

// Every byte count below uses this size at 3 bytes per pixel: 2048 * 1536 * 3 = 9,437,184 bytes
// per pass.
constexpr int kW = 2048, kH = 1536;

// The program's own memory settings (tarnapp's main makes the same call).
const bool kProgramMemory = (tarn::app::keepPictureMemory(), true);

// Smooth gradients with blocks and noise, like a photograph.
const Picture& source() {
    // Built once, on the first call. runOp and runCv both call source() before their loops, so
    // building it is never timed, and the fixed seed 7 gives the same picture on every run.
    static const Picture p = [] {
        Picture s(kW, kH, 24);
        std::mt19937 gen(7);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Each pixel is located from its row's start, so any padding at the end of a row
                // is never written.
                std::uint8_t* d = s.row(y) + std::size_t(x) * 3;
                // A checkerboard of 64 x 48 tiles that adds 0 or 40; for example x = 64, y = 0
                // gives (1 + 0) % 2 * 40 = 40.
                const int block = ((x / 64 + y / 48) % 2) * 40;
                // The ramp reaches only about half range, since x = 2047 gives 2047 * 255 / 2048 /
                // 2 = 127, so the tile and the noise (0 to 15) stay below 255 here and in the next
                // channel.
                d[0] = std::uint8_t(std::min(255, x * 255 / kW / 2 + block + int(gen() % 16)));
                d[1] = std::uint8_t(std::min(255, y * 255 / kH / 2 + block + int(gen() % 16)));
                // This diagonal ramp can reach 254, so here the noise can overflow and the min
                // clamps it to 255.
                d[2] = std::uint8_t(std::min(255, (x + y) * 255 / (kW + kH) + int(gen() % 16)));
            }
        return s;
    }();
    return p;
}

template <typename Op>
void runOp(benchmark::State& state, Op op) {
    const Picture& src = source();
    Picture dst;
    op(src, dst);  // the target's buffers once, as an operation reuses them
    for (auto _ : state) {
        // The op's result goes to DoNotOptimize and ClobberMemory treats its writes to dst as
        // observable, so neither can be dropped from the loop.
        benchmark::DoNotOptimize(op(src, dst));
        benchmark::ClobberMemory();
    }
    // Only the source picture's bytes are counted, whatever the op writes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH * 3);
}

void BM_Flip(benchmark::State& s) { runOp(s, ops::flip); }
void BM_Mirror(benchmark::State& s) { runOp(s, ops::mirror); }
void BM_Negative(benchmark::State& s) { runOp(s, ops::negative); }
void BM_GrayScale(benchmark::State& s) { runOp(s, ops::grayScale); }
void BM_Light(benchmark::State& s) {
    runOp(s, [](const Picture& a, Picture& b) { return ops::light(a, b, 0, 25); });
}
void BM_Edge(benchmark::State& s) { runOp(s, ops::edge); }
BENCHMARK(BM_Flip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mirror)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Light)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Edge)->Unit(benchmark::kMillisecond);

#ifdef TARN_HAVE_OPENCV
template <typename Op>
void runCv(benchmark::State& state, Op op) {
    // OpenCV is held to one thread so that it is compared with the single-threaded ops above.
    cv::setNumThreads(1);
    // This wraps source()'s bytes without copying. With no step given, OpenCV takes each row as kW
    // * 3 bytes.
    const cv::Mat src(kH, kW, CV_8UC3, const_cast<std::uint8_t*>(source().bits()));
    cv::Mat dst;
    op(src, dst);
    for (auto _ : state) {
        op(src, dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH * 3);
}

void BM_Cv_Flip(benchmark::State& s) {
    runCv(s, [](const cv::Mat& a, cv::Mat& b) { cv::flip(a, b, 0); });
}
void BM_Cv_Mirror(benchmark::State& s) {
    runCv(s, [](const cv::Mat& a, cv::Mat& b) { cv::flip(a, b, 1); });
}
void BM_Cv_Negative(benchmark::State& s) {
    runCv(s, [](const cv::Mat& a, cv::Mat& b) { cv::bitwise_not(a, b); });
}
void BM_Cv_GrayScale(benchmark::State& s) {
    runCv(s, [](const cv::Mat& a, cv::Mat& b) { cv::cvtColor(a, b, cv::COLOR_BGR2GRAY); });
}
void BM_Cv_Light(benchmark::State& s) {
    cv::Mat lut(1, 256, CV_8U);
    // The same table arguments (0, 25) as BM_Light, so cv::LUT maps each byte through the table
    // that ops::lightTable fills.
    ops::lightTable(0, 25, lut.ptr<std::uint8_t>());
    runCv(s, [&](const cv::Mat& a, cv::Mat& b) { cv::LUT(a, lut, b); });
}
void BM_Cv_ConvertScaleAbs(benchmark::State& s) {
    // Each byte becomes |1.25 v - 32|, saturated to 8 bits; for example 200 gives 218 and 240
    // gives 268, which is stored as 255.
    runCv(s, [](const cv::Mat& a, cv::Mat& b) { cv::convertScaleAbs(a, b, 1.25, -32); });
}
void BM_Cv_Edge(benchmark::State& s) {
    // 255 - (9 c - block sum): kernel of ones with -8 in the centre, delta 255.
    cv::Mat k = cv::Mat::ones(3, 3, CV_32F);
    k.at<float>(1, 1) = -8;
    runCv(s, [&](const cv::Mat& a, cv::Mat& b) {
        // A flat area has a block sum of 9c and so gives 255. A ddepth of -1 keeps 8-bit output,
        // so negative sums saturate to 0, and BORDER_REPLICATE repeats the edge pixels beyond the
        // picture.
        cv::filter2D(a, b, -1, k, cv::Point(-1, -1), 255, cv::BORDER_REPLICATE);
    });
}
BENCHMARK(BM_Cv_Flip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cv_Mirror)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cv_Negative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cv_GrayScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cv_Light)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cv_ConvertScaleAbs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cv_Edge)->Unit(benchmark::kMillisecond);
#endif

// The files, written once by our own encoder into the temporary folder.
std::string sampleFile(const char* ext) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tarn_image_bench." + std::string(ext))).string();
    // A file already at this path is reused as it is. A failed save only prints its error and
    // still returns the path, so the open benchmarks then report the load failure.
    if (!std::filesystem::exists(path)) {
        std::string error;
        if (!PictureCodec::save(source(), path, PictureCodec::formatFromPath(path), error))
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    return path;
}

// Open to a displayable image: decoding plus the conversion the view paints.
void openOurs(benchmark::State& state, const char* ext) {
    const std::string path = sampleFile(ext);
    for (auto _ : state) {
        Picture p;
        std::string error;
        if (!PictureCodec::load(path, PictureCodec::formatFromPath(path), p, error)) state.SkipWithError(error.c_str());
        // The QImage wraps p's buffer at p's stride without copying. The RGB32 conversion builds a
        // new image, and that conversion is part of the timed work.
        QImage shown(p.bits(), p.width(), p.height(), int(p.stride()), QImage::Format_BGR888);
        benchmark::DoNotOptimize(shown.convertToFormat(QImage::Format_RGB32));
    }
}
void openQt(benchmark::State& state, const char* ext) {
    const QString path = QString::fromStdString(sampleFile(ext));
    for (auto _ : state) {
        // A new reader for each pass, so every read opens and decodes the file from the start.
        QImageReader reader(path);
        QImage img = reader.read();
        if (img.isNull()) state.SkipWithError("QImageReader failed");
        benchmark::DoNotOptimize(img.convertToFormat(QImage::Format_RGB32));
    }
}
// Each format's pair is registered together, and shows up as openOurs/jpeg beside openQt/jpeg.
BENCHMARK_CAPTURE(openOurs, jpeg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openQt, jpeg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openOurs, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openQt, png, "png")->Unit(benchmark::kMillisecond);

}  // namespace
