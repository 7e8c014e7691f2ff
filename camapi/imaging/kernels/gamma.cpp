// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/kernels/gamma.h"

#include <cmath>

namespace tarn::imaging {

ByteTable identityTable() {
    ByteTable t{};
    for (int k = 0; k < 256; ++k) t[k] = static_cast<std::uint8_t>(k);
    return t;
}

ByteTable gammaTableFromValue(float gamma) {
    ByteTable t{};
    for (int k = 0; k < 256; ++k) {
        double v = std::pow((k + 1) / 256.0, static_cast<double>(gamma)) * 255.0 + 0.5;
        if (!(v >= 0.0)) v = 0.0;  // also catches NaN
        if (v > 255.0) v = 255.0;
        t[k] = static_cast<std::uint8_t>(v);
    }
    return t;
}

void applyByteTable(std::uint8_t* data, std::size_t bytes, const ByteTable& table) {
    // Four independent lookups per step keep the load ports busy.
    std::size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        const std::uint8_t a = table[data[i]], b = table[data[i + 1]];
        const std::uint8_t c = table[data[i + 2]], d = table[data[i + 3]];
        data[i] = a;
        data[i + 1] = b;
        data[i + 2] = c;
        data[i + 3] = d;
    }
    for (; i < bytes; ++i) data[i] = table[data[i]];
}

}  // namespace tarn::imaging
