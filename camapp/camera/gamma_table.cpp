#include "camera/gamma_table.h"

namespace tarn::app {

namespace {

// Integer square root, so no floating-point rounding can move an entry.
constexpr uint32_t isqrt(uint32_t v) {
    uint32_t r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

constexpr std::array<uint8_t, 256> build() {
    std::array<uint8_t, 256> t{};
    for (uint32_t x = 0; x < 256; ++x) t[x] = static_cast<uint8_t>(isqrt(255 * x));
    return t;
}

constexpr std::array<uint8_t, 256> kTable = build();

}  // namespace

const std::array<uint8_t, 256>& GammaTable::builtIn() { return kTable; }

}  // namespace tarn::app
