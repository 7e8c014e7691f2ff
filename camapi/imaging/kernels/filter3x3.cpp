// Vectorise loops with a runtime trip count too (the default -O2 cost model
// does not), the hot loops here depend on it.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include "imaging/kernels/filter3x3.h"

#include "imaging/kernels/rgb_layout.h"

#include <cstring>

namespace tarn::imaging {
namespace {

using u8 = std::uint8_t;

inline u8 clampByte(int v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Built-in kernels get their coefficients and divisor as constants, so the
// zero weights vanish and the division becomes a multiply; every sum fits in
// 16 bits, which doubles the vector width. The loop is vectorised once per
// instruction set below.
template <FilterKernel K>
inline __attribute__((always_inline)) void rowFixedBody(const u8* up, const u8* mid, const u8* down, u8* out,
                                                        std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const short s = static_cast<short>(K.k[0] * up[i] + K.k[1] * up[i + 3] + K.k[2] * up[i + 6] + K.k[3] * mid[i] +
                                           K.k[4] * mid[i + 3] + K.k[5] * mid[i + 6] + K.k[6] * down[i] +
                                           K.k[7] * down[i + 3] + K.k[8] * down[i + 6]);
        const short v = static_cast<short>(s / static_cast<short>(K.divisor) + K.offset);
        out[i] = static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

template <FilterKernel K>
void rowFixed(const u8* up, const u8* mid, const u8* down, u8* out, std::size_t n) {
    rowFixedBody<K>(up, mid, down, out, n);
}

#if defined(__x86_64__) || defined(__i386__)
template <FilterKernel K>
__attribute__((target("avx2"))) void rowFixedAvx2(const u8* up, const u8* mid, const u8* down, u8* out, std::size_t n) {
    rowFixedBody<K>(up, mid, down, out, n);
}

template <FilterKernel K>
__attribute__((target("avx512f,avx512bw,prefer-vector-width=512"))) void rowFixedAvx512(const u8* up, const u8* mid,
                                                                                        const u8* down, u8* out,
                                                                                        std::size_t n) {
    rowFixedBody<K>(up, mid, down, out, n);
}
#endif

void rowGeneric(const FilterKernel& K, const u8* up, const u8* mid, const u8* down, u8* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        long long s = 0;
        const u8* rows[3] = {up, mid, down};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) s += static_cast<long long>(K.k[3 * a + b]) * rows[a][i + 3 * b];
        long long v = s / K.divisor + K.offset;
        out[i] = clampByte(static_cast<int>(v < 0 ? -1 : (v > 255 ? 256 : v)));
    }
}

constexpr bool sameKernel(const FilterKernel& a, const FilterKernel& b) {
    for (int i = 0; i < 9; ++i)
        if (a.k[i] != b.k[i]) return false;
    return a.divisor == b.divisor && a.offset == b.offset;
}

using RowFn = void (*)(const u8*, const u8*, const u8*, u8*, std::size_t);

template <FilterKernel K>
RowFn fixedRowAt(CpuLevel level) {
#if defined(__x86_64__) || defined(__i386__)
    if (level >= CpuLevel::Avx512) return rowFixedAvx512<K>;
    if (level == CpuLevel::Avx2) return rowFixedAvx2<K>;
#endif
    (void)level;
    return rowFixed<K>;
}

RowFn fixedRowFor(const FilterKernel& k, CpuLevel level) {
    if (sameKernel(k, kSharpen)) return fixedRowAt<kSharpen>(level);
    if (sameKernel(k, kMeanRemoval)) return fixedRowAt<kMeanRemoval>(level);
    if (sameKernel(k, kEmboss)) return fixedRowAt<kEmboss>(level);
    if (sameKernel(k, kEdgeDetect)) return fixedRowAt<kEdgeDetect>(level);
    if (sameKernel(k, kGaussBlur)) return fixedRowAt<kGaussBlur>(level);
    return nullptr;
}

}  // namespace

int applyFilter3x3(u8* rgb, int width, int height, const FilterKernel& kernel, u8* scratch, std::size_t scratchBytes) {
    return applyFilter3x3(rgb, width, height, kernel, scratch, scratchBytes, bestCpuLevel());
}

namespace {

// Rows m0..m1-1 (interior, m0 >= 1, m1 <= height - 1), with the unfiltered
// rows m0 - 1 and m1 given. The row above (already overwritten in the
// picture) and the current row (about to be) are kept unfiltered in scratch;
// the rows below inside the range are still intact.
void filterRows(u8* rgb, int width, const FilterKernel& kernel, RowFn fixed, int m0, int m1, const u8* rowAbove,
                const u8* rowBelow, u8* scratch) {
    const std::size_t rowBytes = rgbRowBytes(width);
    const std::size_t n = 3 * (static_cast<std::size_t>(width) - 2);
    const u8* above = rowAbove;
    u8* saved[2] = {scratch, scratch + rowBytes};
    for (int m = m0; m < m1; ++m) {
        u8* row = rgb + rowBytes * std::size_t(m);
        u8* current = saved[m & 1];
        std::memcpy(current, row, rowBytes);
        const u8* below = m + 1 == m1 ? rowBelow : row + rowBytes;
        if (fixed != nullptr)
            fixed(above, current, below, row + 3, n);
        else
            rowGeneric(kernel, above, current, below, row + 3, n);
        above = current;
    }
}

}  // namespace

int applyFilter3x3(u8* rgb, int width, int height, const FilterKernel& kernel, u8* scratch, std::size_t scratchBytes,
                   CpuLevel level) {
    if (!cpuHas(level)) level = bestCpuLevel();
    if (kernel.divisor == 0) return -1;
    if (rgb == nullptr || width < 3 || height < 3) return 0;
    if (scratch == nullptr || scratchBytes < filterScratchBytes(width)) return -2;
    // The border rows never change, so they serve as the outer neighbours.
    const std::size_t rowBytes = rgbRowBytes(width);
    filterRows(rgb, width, kernel, fixedRowFor(kernel, level), 1, height - 1, rgb,
               rgb + rowBytes * std::size_t(height - 1), scratch);
    return 0;
}

}  // namespace tarn::imaging
