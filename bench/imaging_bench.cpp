// Imaging kernels and chain steps at two frame sizes, one thread, beside
// OpenCV's nearest equivalents when OpenCV is available.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/kernels/black_white.h"
#include "imaging/kernels/colour_adjust.h"
#include "imaging/kernels/demosaic.h"
#include "imaging/kernels/enhance.h"
#include "imaging/kernels/filter3x3.h"
#include "imaging/kernels/frame_converter.h"
#include "imaging/kernels/gamma.h"
#include "imaging/kernels/mask.h"
#include "imaging/kernels/processing_settings.h"

#ifdef TARN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace tarn::imaging;
using Bytes = std::vector<std::uint8_t>;

// A smooth scene with texture, so the edge-directed kernel takes all its
// branches the way a real picture would.
struct Frame {
    // The scene is one byte per pixel in raw, rebuilt by demosaicFast into three bytes per pixel
    // in rgb; work is the buffer every step writes into, and mask and scratch feed the mask step
    // and the 3x3 filters.
    int w, h;
    Bytes raw, rgb, work, mask, scratch;
    Frame(int width, int height) : w(width), h(height) {
        // A fixed seed gives every run and every size the same noise and the same mask.
        std::mt19937 gen(42);
        raw.resize(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Two gentle gradients are averaged, and 60 is added on alternate 37 x 29 cells.
                // At w = 640 and x = 320, y = 0 this gives (127 + 0) / 2 = 63 on a cell without
                // the step. The brightest corner reaches 190 + 60 + 23 = 273, which min clamps to
                // 255.
                const int base = (x * 255 / w + y * 128 / h) / 2 + ((x / 37 + y / 29) % 2) * 60;
                raw[std::size_t(y) * w + x] = static_cast<std::uint8_t>(std::min(255, base + int(gen() % 24)));
            }
        rgb.resize(std::size_t(w) * h * 3);
        demosaicFast(raw.data(), w, h, rgb.data(), ColourPhase::RedFirst, RowOrder::Upright);
        work = rgb;
        mask.resize(rgb.size());
        for (auto& v : mask) v = static_cast<std::uint8_t>(gen() % 64);
        // The scratch is sized by filterScratchBytes for this width and is handed to
        // applyFilter3x3 together with its size.
        scratch.resize(filterScratchBytes(w));
    }
};

Frame& frame(int w, int h) {
    // Frames are built on first use per size and kept for the process. The unique_ptr keeps each
    // Frame at one address while the map grows, so returned references stay valid. Building
    // happens before a benchmark's timing loop.
    static std::map<std::pair<int, int>, std::unique_ptr<Frame>> frames;
    auto& f = frames[{w, h}];
    if (!f) f = std::make_unique<Frame>(w, h);
    return *f;
}

void setPixels(benchmark::State& st, const Frame& f) {
    // The items counted are pixels, so the items/s column reads pixels per second, for example
    // 3,145,728 per iteration at 2048 x 1536.
    st.SetItemsProcessed(st.iterations() * std::int64_t(f.w) * f.h);
}

template <typename Fn>
void registerAt(const std::string& name, Fn fn) {
    // Each name is registered twice, as for example "step_gamma/2048x1536" and
    // "step_gamma/640x480".
    for (auto [w, h] : {std::pair{2048, 1536}, std::pair{640, 480}}) {
        benchmark::RegisterBenchmark((name + "/" + std::to_string(w) + "x" + std::to_string(h)).c_str(),
                                     [fn, w = w, h = h](benchmark::State& st) {
                                         Frame& f = frame(w, h);
                                         for (auto _ : st) fn(f);
                                         // This runs once, after the loop; within the loop each fn
                                         // keeps its output alive with its own DoNotOptimize.
                                         benchmark::ClobberMemory();
                                         setPixels(st, f);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

// A step on a picture: restore it first so every run sees the same input;
// the restore is timed too, and measured alone as "memcpy".
template <typename Fn>
void registerStep(const std::string& name, Fn step) {
    registerAt(name, [step](Frame& f) {
        // Steps change work in place, so without this copy each iteration would start from the
        // previous iteration's output.
        std::memcpy(f.work.data(), f.rgb.data(), f.rgb.size());
        step(f);
        benchmark::DoNotOptimize(f.work.data());
    });
}

struct Registrar {
    Registrar() {
        using K = int (*)(const std::uint8_t*, int, int, std::uint8_t*, ColourPhase, RowOrder);
        const struct {
            const char* name;
            K kernel;
        } kernels[] = {{"fast", demosaicFast}, {"high_quality", demosaicHighQuality}};
        // Two kernels times two phases times two row orders make eight names, such as
        // "kernel_fast_rggb_upright", each at both sizes.
        for (const auto& k : kernels)
            for (auto phase : {ColourPhase::RedFirst, ColourPhase::BlueFirst})
                for (auto order : {RowOrder::Upright, RowOrder::Flipped}) {
                    const std::string name = std::string("kernel_") + k.name +
                                             (phase == ColourPhase::RedFirst ? "_rggb" : "_bggr") +
                                             (order == RowOrder::Upright ? "_upright" : "_flipped");
                    registerAt(name, [kern = k.kernel, phase, order](Frame& f) {
                        kern(f.raw.data(), f.w, f.h, f.work.data(), phase, order);
                        benchmark::DoNotOptimize(f.work.data());
                    });
                }

        registerStep("step_memcpy", [](Frame&) {});
        // The table is static so that captureless lambdas can use it after the constructor
        // returns; opencv_lut reads the same table.
        static const ByteTable gamma = gammaTableFromValue(0.6f);
        // All three channels of every pixel go through one table, since the length passed is the
        // whole work buffer.
        registerStep("step_gamma", [](Frame& f) { applyByteTable(f.work.data(), f.work.size(), gamma); });
        const struct {
            const char* name;
            const FilterKernel* k;
        } filters[] = {{"sharpen", &kSharpen},
                       {"mean_removal", &kMeanRemoval},
                       {"emboss", &kEmboss},
                       {"edge_detect", &kEdgeDetect},
                       {"gauss_blur", &kGaussBlur}};
        for (const auto& flt : filters)
            registerStep(std::string("step_filter_") + flt.name, [k = flt.k](Frame& f) {
                applyFilter3x3(f.work.data(), f.w, f.h, *k, f.scratch.data(), f.scratch.size());
            });
        registerStep("step_black_white", [](Frame& f) { applyBlackWhite(f.work.data(), f.w, f.h); });
        // These arguments match setEnhance(40, 1) and setImageProcess(10, 120, 90, 130, 1) in the
        // "everything" chain below, so the lone steps and the chain run with one set of values.
        registerStep("step_enhance", [](Frame& f) { applyEnhance(f.work.data(), f.w, f.h, 40); });
        registerStep("step_brightness_contrast",
                     [](Frame& f) { applyBrightnessContrast(f.work.data(), f.w, f.h, 10, 120); });
        registerStep("step_hue_saturation", [](Frame& f) { applyHueSaturation(f.work.data(), f.w, f.h, 90, 130); });
        // The same two steps forced to each instruction-set level this
        // processor runs, to compare the per-level kernels.
        const struct {
            const char* name;
            CpuLevel level;
        } levels[] = {{"baseline", CpuLevel::Baseline}, {"avx2", CpuLevel::Avx2}, {"avx512", CpuLevel::Avx512}};
        for (const auto& lv : levels) {
            // A level this processor lacks is not registered at all, so its "_at_" names are
            // absent from the output.
            if (!cpuHas(lv.level)) continue;
            const std::string suffix = std::string("_at_") + lv.name;
            registerStep("step_enhance" + suffix,
                         [l = lv.level](Frame& f) { enhancePixels(f.work.data(), f.work.size() / 3, 40, l); });
            registerStep("step_hue_saturation" + suffix, [l = lv.level](Frame& f) {
                hueSaturationPixels(f.work.data(), f.work.size() / 3, 90, 130, l);
            });
        }
        registerStep("step_mask", [](Frame& f) { applyMask(f.work.data(), f.mask.data(), f.work.size()); });

        // The settings and the converter are static because the registered lambdas keep pointers
        // to them and run long after this constructor has returned.
        static ProcessingSettings defaults;
        static ProcessingSettings quality;
        quality.setClearView(1);
        static ProcessingSettings everything;
        everything.setClearView(1);
        everything.setGammaValue(0.6f, 1);
        everything.setSharpen(1);
        everything.setMeanRemoval(1);
        everything.setEmboss(1);
        everything.setEdgeDetect(1);
        everything.setGaussBlur(1);
        everything.setBlackWhite(1);
        everything.setEnhance(40, 1);
        everything.setImageProcess(10, 120, 90, 130, 1);
        static FrameConverter converter;
        const struct {
            const char* name;
            ProcessingSettings* s;
        } chains[] = {
            {"frame_default", &defaults}, {"frame_clear_view", &quality}, {"frame_everything_on", &everything}};
        // Every chain at every capture size the camera offers, in wall time.
        // x_ceiling: frames per second over what USB 2.0 delivers, about
        // 40e6 raw bytes/s, that is 40e6 / (w * h) frames per second.
        const std::pair<int, int> captureSizes[] = {{320, 240},  {512, 384},   {640, 480},   {768, 576},  {800, 600},
                                                    {1024, 768}, {1280, 1024}, {1600, 1200}, {2048, 1536}};
        // Three chains at nine sizes make 27 benchmarks. Frames for the sizes not used above are
        // built on their first run.
        for (const auto& c : chains)
            for (auto [w, h] : captureSizes)
                benchmark::RegisterBenchmark(
                    (std::string(c.name) + "/" + std::to_string(w) + "x" + std::to_string(h)).c_str(),
                    [s = c.s, w = w, h = h](benchmark::State& st) {
                        Frame& f = frame(w, h);
                        // The mask belongs to the frame of this size, so it is attached on each
                        // run, not once at registration; only the "everything" chain gets one.
                        if (s == &everything) s->setMask(f.mask.data(), 1);
                        // Only the buffer and size are filled; every other field of cap stays
                        // zeroed.
                        CapInfo cap{};
                        cap.Buffer = f.raw.data();
                        cap.Width = static_cast<std::uint32_t>(f.w);
                        cap.Height = static_cast<std::uint32_t>(f.h);
                        for (auto _ : st) {
                            converter.convertFrame(cap, f.work.data(), *s);
                            benchmark::DoNotOptimize(f.work.data());
                        }
                        setPixels(st, f);
                        // The counter is w*h/40e6 per iteration, which the rate flag multiplies by
                        // iterations per second. At 2048 x 1536 that is about 0.0786 per frame, a
                        // ceiling of about 12.7 frames/s, so a chain running 25 frames/s reads
                        // about 1.97.
                        st.counters["x_ceiling"] =
                            benchmark::Counter(double(w) * h / 40e6, benchmark::Counter::kIsIterationInvariantRate);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();

#ifdef TARN_HAVE_OPENCV
        // This is called during registration, before any benchmark runs, and holds for every
        // OpenCV run in the process.
        cv::setNumThreads(1);
        // These build Mat headers over the frame's own buffers, without copying them.
        auto bayer = [](Frame& f) { return cv::Mat(f.h, f.w, CV_8UC1, f.raw.data()); };
        auto picture = [](Frame& f) { return cv::Mat(f.h, f.w, CV_8UC3, f.work.data()); };
        registerAt("opencv_bayer_bilinear", [bayer](Frame& f) {
            // The output Mat lives per thread and is reused, so it is reallocated only when the
            // frame size changes.
            static thread_local cv::Mat out;
            cv::cvtColor(bayer(f), out, cv::COLOR_BayerBG2BGR);
            benchmark::DoNotOptimize(out.data);
        });
        registerAt("opencv_bayer_edge_aware", [bayer](Frame& f) {
            static thread_local cv::Mat out;
            cv::cvtColor(bayer(f), out, cv::COLOR_BayerBG2BGR_EA);
            benchmark::DoNotOptimize(out.data);
        });
        registerStep("opencv_lut", [picture](Frame& f) {
            // The 1 x 256 header reads the first 256 bytes of the gamma table in place. The
            // const_cast only satisfies the Mat constructor, and LUT reads the table.
            static const cv::Mat table(1, 256, CV_8UC1, const_cast<std::uint8_t*>(gamma.data()));
            cv::Mat p = picture(f);
            // The lookup works in place on work, which registerStep restores, like applyByteTable.
            cv::LUT(p, table, p);
        });
        registerStep("opencv_filter2d", [picture](Frame& f) {
            // A fixed 3 x 3 float kernel is built once. With depth -1, filter2D keeps the 8-bit,
            // three-channel type in its output.
            static const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, -2, 0, -2, 11, -2, 0, -2, 0) / 3.0f;
            static thread_local cv::Mat out;
            // The result goes to its own Mat, so work keeps the restored picture.
            cv::filter2D(picture(f), out, -1, k);
            benchmark::DoNotOptimize(out.data);
        });
        registerStep("opencv_bgr2gray", [picture](Frame& f) {
            static thread_local cv::Mat out;
            cv::cvtColor(picture(f), out, cv::COLOR_BGR2GRAY);
            benchmark::DoNotOptimize(out.data);
        });
        registerStep("opencv_hls_round_trip", [picture](Frame& f) {
            static thread_local cv::Mat hls;
            cv::Mat p = picture(f);
            // The round trip writes back into work through the header p, as the library's in-place
            // steps do.
            cv::cvtColor(p, hls, cv::COLOR_BGR2HLS);
            cv::cvtColor(hls, p, cv::COLOR_HLS2BGR);
        });
#endif
    }
} registrar;

}  // namespace
