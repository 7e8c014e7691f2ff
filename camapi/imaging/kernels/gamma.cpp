// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/kernels/gamma.h"

#include <cmath>

// Clang ignores the GCC target sections below: its builds (the fuzz preset)
// run the plain kernels.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#include <immintrin.h>
#define TARN_X86 1
#endif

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

namespace {

void tableScalar(std::uint8_t* data, std::size_t bytes, const ByteTable& table) {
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

#ifdef TARN_X86
// The whole table in four registers: two 128-entry byte permutes, and the
// top bit of each byte picks between them. Returns the bytes it did.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
std::size_t tableAvx512(std::uint8_t* data, std::size_t bytes, const ByteTable& table) {
    const __m512i t0 = _mm512_loadu_si512(table.data()), t1 = _mm512_loadu_si512(table.data() + 64);
    const __m512i t2 = _mm512_loadu_si512(table.data() + 128), t3 = _mm512_loadu_si512(table.data() + 192);
    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m512i x = _mm512_loadu_si512(data + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1), high = _mm512_permutex2var_epi8(t2, x, t3);
        _mm512_storeu_si512(data + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
    }
    return i;
}
#pragma GCC pop_options
#endif

}  // namespace

void applyByteTable(std::uint8_t* data, std::size_t bytes, const ByteTable& table, CpuLevel level) {
    if (!cpuHas(level)) level = bestCpuLevel();
    std::size_t done = 0;
#ifdef TARN_X86
    if (level >= CpuLevel::Avx512) done = tableAvx512(data, bytes, table);
#endif
    tableScalar(data + done, bytes - done, table);
}

void applyByteTable(std::uint8_t* data, std::size_t bytes, const ByteTable& table) {
    applyByteTable(data, bytes, table, bestCpuLevel());
}

}  // namespace tarn::imaging
