// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/enhance.h"

#include "imaging/rgb_layout.h"

#include <cstddef>

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

// HSL hue-to-channel step with t in degrees. It rises from p to q over 0..60, holds q up to 180,
// falls back over 180..240 and stays at p after that. The result is scaled to a byte and
// truncated, not rounded.
u8 channel(float p, float q, float t) {
    // eta lies in 0..360, so eta+120 and eta-120 need at most one wrap.
    if (t > 360.0f) t -= 360.0f;
    if (t < 0.0f) t += 360.0f;
    float v;
    if (t < 60.0f)
        v = (p + (q - p) * t * 0.016666668f) * 255.0f;
    else if (t < 180.0f)
        v = q * 255.0f;
    else if (t < 240.0f)
        v = (p + (q - p) * (240.0f - t) * 0.016666668f) * 255.0f;
    else
        v = p * 255.0f;
    return static_cast<u8>(static_cast<int>(v));
}

// Converts a BGR pixel to hue, saturation and lightness, adds level to the saturation byte and
// converts back in place.
void enhancePixel(u8* px, unsigned level) {
    const int B = px[0], G = px[1], R = px[2];
    const int mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const int mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
    const int delta = mx - mn, sigma = mx + mn;
    const float L = static_cast<float>(sigma) / 510.0f;
    float H = 0.0f, S = 0.0f;
    if (delta != 0) {
        const float d = static_cast<float>(delta);
        S = L <= 0.5f ? d / static_cast<float>(sigma) : d / (510.0f - static_cast<float>(sigma));
        const float rp = static_cast<float>(mx - R) / d;
        const float gp = static_cast<float>(mx - G) / d;
        const float bp = static_cast<float>(mx - B) / d;
        // When channels tie for the maximum, the later test wins: green over red, blue over both.
        if (R == mx) H = (bp + 6.0f - gp) * 60.0f;
        if (G == mx) H = (rp + 2.0f - bp) * 60.0f;
        if (B == mx) H = (gp + 4.0f - rp) * 60.0f;
        if (H > 360.0f) H -= 360.0f;
    }
    // Hue is kept on a 0..255 scale and mapped back below, so it is quantised to steps of about
    // 1.4 degrees.
    const int h = static_cast<int>(H * 0.7083333f);
    // The byte sum wraps, e.g. full saturation 255 plus level 10 gives 9, an almost grey pixel.
    const int s = (static_cast<int>(S * 255.0f) + static_cast<int>(level)) & 0xFF;
    const int l = static_cast<int>(L * 255.0f);
    const float sig = static_cast<float>(s) * 0.003921569f;
    const float lam = static_cast<float>(l) * 0.003921569f;
    // Zero only when the sum wraps to exactly 256, e.g. 246 plus level 10. The pixel then becomes
    // grey at its lightness.
    if (sig == 0.0f) {
        const u8 v = static_cast<u8>(static_cast<int>(lam * 255.0f));
        px[0] = px[1] = px[2] = v;
        return;
    }
    const float q = lam > 0.5f ? lam + sig - lam * sig : lam * (1.0f + sig);
    const float p = 2.0f * lam - q;
    const float eta = static_cast<float>(h * 360) * 0.003921569f;
    px[2] = channel(p, q, eta + 120.0f);
    px[1] = channel(p, q, eta);
    px[0] = channel(p, q, eta - 120.0f);
}

}  // namespace

// Level 0 leaves the buffer untouched. Rows are rgbRowBytes(width) apart, and only the first width
// pixels of each row are changed.
void applyEnhance(u8* rgb, int width, int height, u8 level) {
    if (rgb == nullptr || level == 0 || width <= 0 || height <= 0) return;
    const std::size_t rowBytes = rgbRowBytes(width);
    for (int y = 0; y < height; ++y) {
        u8* px = rgb + rowBytes * std::size_t(y);
        for (int x = 0; x < width; ++x) enhancePixel(px + 3 * std::size_t(x), level);
    }
}

}  // namespace tarn::imaging
