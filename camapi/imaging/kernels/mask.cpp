// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/kernels/mask.h"

namespace tarn::imaging {

void applyMask(std::uint8_t* rgb, const std::uint8_t* mask, std::size_t bytes) {
    if (rgb == nullptr || mask == nullptr) return;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned s = unsigned{rgb[i]} + mask[i];
        rgb[i] = static_cast<std::uint8_t>(s > 255u ? 255u : s);
    }
}

}  // namespace tarn::imaging
