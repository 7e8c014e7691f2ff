// Any picture size, any mosaic and any processing settings through
// QN_Usb2ConvertRawToRgb with every step of the chain that it runs: never a
// crash, never a byte outside the picture read or written.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"

namespace {

struct Picture {
    const unsigned char* rgb;
    std::size_t bytes;
};

// The chain hands its finished buffer here: every byte of it must be there.
void touchEveryByte(unsigned char* rgb, void* user) {
    const auto* picture = static_cast<Picture*>(user);
    unsigned sum = 0;
    for (std::size_t i = 0; i < picture->bytes; ++i) sum += rgb[i];
    if (rgb != picture->rgb) std::abort();
    static volatile unsigned sink;
    sink = sum;
}

// A handle on a simulated camera that is never asked for a frame: the
// conversion exports work on the callers' frames. A failed open hands back
// no engine, so the camera must be there.
CameraHandle converterHandle() {
    static tarn::sim::Simulator sim{tarn::sim::SimOptions{}};
    static CameraHandle handle = [] {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        CapInfo cap{};
        cap.Width = 64;
        cap.Height = 48;
        CameraHandle h = nullptr;
        if (QN_Usb2Init("fuzz", nullptr, &cap, &h) != QN_STATUS_OK || !h) std::abort();
        return h;
    }();
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CameraHandle h = converterHandle();
    FuzzedDataProvider in(data, size);
    // Small pictures: every row and column kind (edges, vector bodies and
    // their tails) is there by 80 x 64, and each input costs a tenth of what
    // 200 x 200 did, so a short run tries ten times as many settings.
    const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 80);
    const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(0, 64);
    const bool blueFirst = in.ConsumeBool();

    (void)QN_Usb2ClearView(h, in.ConsumeBool());
    if (in.ConsumeBool()) {
        unsigned char table[256];
        for (auto& t : table) t = in.ConsumeIntegral<uint8_t>();
        (void)QN_Usb2SetGamma(h, table, in.ConsumeBool());
    } else {
        (void)QN_Usb2SetGammaValue(h, in.ConsumeFloatingPoint<float>(), in.ConsumeBool());
    }
    (void)QN_Usb2SetBw(h, in.ConsumeBool());
    (void)QN_Usb2SharpPreview(h, in.ConsumeBool());
    (void)QN_Usb2MeanPreview(h, in.ConsumeBool());
    (void)QN_Usb2EmbossPreview(h, in.ConsumeBool());
    (void)QN_Usb2EdgeDetectPreview(h, in.ConsumeBool());
    (void)QN_Usb2GaussBlurPreview(h, in.ConsumeBool());
    const int32_t brightness = in.ConsumeIntegral<int32_t>(), contrast = in.ConsumeIntegral<int32_t>();
    const int32_t hue = in.ConsumeIntegral<int32_t>(), saturation = in.ConsumeIntegral<int32_t>();
    (void)QN_Usb2SetImageProcess(h, brightness, contrast, hue, saturation, in.ConsumeBool());
    (void)QN_Usb2Enhanced(h, in.ConsumeIntegral<uint8_t>(), in.ConsumeBool());

    // The mosaic: the rest of the input, repeated to fill the picture.
    const std::vector<unsigned char> pattern = in.ConsumeRemainingBytes<unsigned char>();
    const std::size_t samples = std::size_t(width) * height;
    std::vector<unsigned char> raw(samples);
    for (std::size_t i = 0; i < samples; ++i) raw[i] = pattern.empty() ? uint8_t(i) : pattern[i % pattern.size()];
    std::vector<unsigned char> rgb(samples * 3 + 1);
    rgb.back() = 0xA5;  // must stay: the picture ends before it
    Picture picture{rgb.data(), samples * 3};
    (void)QN_Usb2SetFrameCallBack(h, touchEveryByte, &picture);
    (void)QN_Usb2ConvertRawToRgb(h, raw.data(), width, height, rgb.data(), blueFirst);
    (void)QN_Usb2ConvertRgbToBw(rgb.data(), width, height, 1);
    if (rgb.back() != 0xA5) std::abort();
    (void)QN_Usb2SetFrameCallBack(h, nullptr, nullptr);
    return 0;
}
