// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/colour_adjust.h"

#include "imaging/rgb_layout.h"

#include <cmath>
#include <cstddef>

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

// Standard HSL-to-RGB helper: t is wrapped once into [0, 1], then the channel ramps from p to q
// over the first sixth, holds q up to one half, ramps back to p by two thirds and holds p after.
double hueToChannel(double p, double q, double t) {
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (6.0 * t < 1.0) return p + (q - p) * 6.0 * t;
    if (2.0 * t < 1.0) return q;
    if (3.0 * t < 2.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

// Truncates rather than rounds, so 0.5 gives 127. Anything reaching 255 gives 255, and anything
// below 1, negatives included, gives 0.
u8 toByte(double x) {
    const int v = static_cast<int>(x * 255.0);
    return static_cast<u8>(v > 254 ? 255 : (v < 1 ? 0 : v));
}

}  // namespace

ByteTable brightnessContrastTable(std::int32_t brightness, std::int32_t contrast) {
    // Brightness 100 shifts by 127. Contrast is a factor in hundredths, cubed above 99, so
    // contrast 100 gives 1 and 200 gives 8.
    const double b = std::floor(1.27 * brightness);
    const double c = contrast * 0.01;
    const double f = contrast <= 99 ? c : c * c * c;
    ByteTable t{};
    for (int v = 0; v < 256; ++v) {
        // Shifts by brightness, stretches about 127, then clamps; the negated test also sends NaN
        // to 0. With brightness 0 and contrast 50, v = 255 maps to 64 + 127 = 191 and v = 0 to -64
        // + 127 = 63.
        double r = std::floor((v + b - 127.0) * f) + 127.0;
        if (!(r >= 0.0)) r = 0.0;
        if (r > 255.0) r = 255.0;
        t[v] = static_cast<u8>(r);
    }
    return t;
}

void applyBrightnessContrast(u8* rgb, int width, int height, std::int32_t brightness, std::int32_t contrast) {
    if (rgb == nullptr) return;
    // One table serves all three channels, so every byte of the buffer is mapped the same way.
    applyByteTable(rgb, rgbBufferBytes(width, height), brightnessContrastTable(brightness, contrast));
}

void applyHueSaturation(u8* rgb, int width, int height, std::int32_t hue, std::int32_t saturation) {
    if (rgb == nullptr || width <= 0 || height <= 0) return;
    // Percentages become factors over 128, so 100 leaves a value unchanged and 50 halves it.
    const long long hf = static_cast<long long>(hue) * 128 / 100;
    const long long sf = static_cast<long long>(saturation) * 128 / 100;
    const double k = 1.0 / 255.0;
    const std::size_t rowBytes = rgbRowBytes(width);
    for (int y = 0; y < height; ++y) {
        u8* px = rgb + rowBytes * std::size_t(y);
        for (int x = 0; x < width; ++x, px += 3) {
            // Bytes are stored blue, green, red.
            const double r = px[2] * k, g = px[1] * k, b = px[0] * k;
            const double mx = std::fmax(r, std::fmax(g, b));
            const double mn = std::fmin(r, std::fmin(g, b));
            const double L = (mx + mn) / 2.0;
            double H = 0.0, S = 0.0;
            if (mx != mn) {
                const double d = mx - mn;
                S = L < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
                double h;
                if (r == mx)
                    h = (g - b) / d;
                else if (g == mx)
                    h = (b - r) / d + 2.0;
                else
                    h = (r - g) / d + 4.0;
                H = h / 6.0;
                if (H < 0.0) H += 1.0;
            }
            // Hue is multiplied, not rotated. Values pushed outside [0, 1] are clamped by toByte.
            if (hf != 128) H = static_cast<double>(hf) * H / 128.0;
            if (sf != 128) S = static_cast<double>(sf) * S / 128.0;
            double R, G, B;
            if (S == 0.0) {
                R = G = B = L;
            } else {
                const double q = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
                const double p = 2.0 * L - q;
                R = hueToChannel(p, q, H + 1.0 / 3.0);
                G = hueToChannel(p, q, H);
                B = hueToChannel(p, q, H - 1.0 / 3.0);
            }
            px[0] = toByte(B);
            px[1] = toByte(G);
            px[2] = toByte(R);
        }
    }
}

}  // namespace tarn::imaging
