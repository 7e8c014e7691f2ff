#pragma once

namespace tarn::app {

// The gamma slider: position 0..100 covers 2.00 down to 0.00 in steps of
// 0.02, with 1.00 in the middle.
struct GammaScale {
    static constexpr int kMin = 0;
    static constexpr int kMax = 100;
    static float gamma(int position);
    // Truncated towards zero, then kept on the slider.
    static int position(float gamma);
    // "%3.2f".
    static const char* format() { return "%3.2f"; }
};

}  // namespace tarn::app
