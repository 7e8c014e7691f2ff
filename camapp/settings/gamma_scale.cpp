#include "settings/gamma_scale.h"

#include <algorithm>
#include <cmath>

namespace tarn::app {

float GammaScale::gamma(int position) { return static_cast<float>((100 - position) * 0.02); }

int GammaScale::position(float gamma) {
    // Truncated, but a value that misses a place only by the float's
    // rounding (1.2f gives 39.999996) counts as that place: otherwise the
    // slider would open a notch away from the value its label shows.
    constexpr double kRoundingSlack = 1e-4;
    const double p = 100.0 - double(gamma) * 50.0 + kRoundingSlack;
    if (!std::isfinite(p)) return p > 0 ? kMax : kMin;
    return std::clamp(static_cast<int>(std::clamp(p, -1.0, 101.0)), kMin, kMax);
}

}  // namespace tarn::app
