#pragma once
// The set-up the live benchmarks share: a simulated camera opened with a
// window in the sensor's middle, and every step of the processing chain.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>

#include "qn_usb2.h"
#include "simulator.h"

namespace tarn::bench {

// One simulator per benchmark program: with the USB 2.0 bandwidth model
// (about 40 MB/s) or unthrottled.
inline sim::Simulator& pacedSimulator() {
    static sim::Simulator s(sim::SimOptions{});
    return s;
}
inline sim::Simulator& unthrottledSimulator() {
    static sim::Simulator s([] {
        sim::SimOptions o;
        o.unthrottled = true;
        return o;
    }());
    return s;
}

// The camera of sim with a width x height window in the sensor's middle,
// or null with the benchmark marked skipped. cap receives the settings.
inline CameraHandle openCentred(sim::Simulator& sim, uint32_t width, uint32_t height, benchmark::State& state,
                                CapInfo& cap) {
    ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
    cap = CapInfo{};
    cap.Width = width;
    cap.Height = height;
    cap.HorizontalOffset = (QN_SENSOR_WIDTH - width) / 2;
    cap.VerticalOffset = (QN_SENSOR_HEIGHT - height) / 2;
    cap.Exposure = 100;
    cap.Gain[0] = cap.Gain[1] = cap.Gain[2] = 16;
    CameraHandle h = nullptr;
    if (QN_Usb2Init("bench", nullptr, &cap, &h) != QN_STATUS_OK) {
        if (h) QN_Usb2Uninit(&h);
        state.SkipWithError("no simulated camera");
        return nullptr;
    }
    return h;
}

// Gamma, the five filters, enhancement and brightness, contrast, hue and
// saturation; the conversion's quality is the caller's choice.
inline void everyStep(CameraHandle h) {
    QN_Usb2SetGammaValue(h, 1.8f, 1);
    QN_Usb2SharpPreview(h, 1);
    QN_Usb2MeanPreview(h, 1);
    QN_Usb2EmbossPreview(h, 1);
    QN_Usb2EdgeDetectPreview(h, 1);
    QN_Usb2GaussBlurPreview(h, 1);
    QN_Usb2Enhanced(h, 20, 1);
    QN_Usb2SetImageProcess(h, 10, 110, 95, 105, 1);
}

}  // namespace tarn::bench
