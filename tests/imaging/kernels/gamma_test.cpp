/*
 * Checks the 256-entry gamma tables built from an exponent, and applyByteTable, which replaces
 * each byte of a run in place by its table entry. It also checks that every processor-specific
 * kernel cpuHas reports gives the same bytes as a plain lookup.
 */
#include "imaging/kernels/gamma.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace tarn::imaging {
namespace {

TEST(Gamma, TableFromValue) {
    const struct {
        float gamma;
        int k;
        int expected;
    } cases[] = {
        {1.0f, 0, 1},     {1.0f, 127, 128}, {1.0f, 255, 255}, {0.5f, 0, 16},     {2.2f, 0, 0},   {2.2f, 127, 55},
        {2.2f, 255, 255}, {0.45f, 63, 137}, {-1.0f, 0, 255},  {-0.1f, 200, 255}, {0.0f, 0, 255},
    };
    // The expectations fit 255 × ((k + 1) / 256)^gamma, rounded. Gamma 1 with k 127 gives 127.5,
    // so 128, and gamma 0.5 with k 0 gives 255 / 16 ≈ 15.9, so 16. Zero or negative exponents give
    // 255 in every entry.
    for (const auto& c : cases)
        EXPECT_EQ(gammaTableFromValue(c.gamma)[c.k], c.expected) << "gamma " << c.gamma << " k " << c.k;
    EXPECT_EQ(gammaTableFromValue(-2.0f), ByteTable{[] {
                  ByteTable t{};
                  t.fill(255);
                  return t;
              }()});
    const ByteTable nan = gammaTableFromValue(std::numeric_limits<float>::quiet_NaN());
    // A NaN exponent makes every entry below the last 0.
    for (int k = 0; k < 255; ++k) EXPECT_EQ(nan[k], 0);
    EXPECT_EQ(nan[255], 255);  // 1 to any power is 1
}

TEST(Gamma, TableAppliesToEveryByteAnyLength) {
    ByteTable inverse{};
    for (int k = 0; k < 256; ++k) inverse[k] = static_cast<std::uint8_t>(255 - k);
    // data holds 0 .. n − 1, so the inverted bytes must read 255 − i, and a length of 0 must
    // change nothing.
    for (std::size_t n : {0u, 1u, 3u, 7u, 256u}) {
        std::vector<std::uint8_t> data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i);
        applyByteTable(data.data(), n, inverse);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(data[i], 255 - static_cast<int>(i % 256));
    }
    EXPECT_EQ(identityTable()[200], 200);
}

// Each kernel the processor runs, with a table of no pattern: every byte
// value in every position of a vector, tails of every length, guard bytes.
TEST(Gamma, EveryTableKernelMatchesLookup) {
    std::mt19937 gen(8);
    ByteTable table{};
    for (auto& v : table) v = static_cast<std::uint8_t>(gen());
    // The buffer is 16516 bytes. For n up to 129 the run is short, and the final pass covers 16514
    // bytes from index 1, leaving one untouched byte at each end.
    std::vector<std::uint8_t> in(64 * 256 + 2 + 130);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    for (auto level : {CpuLevel::Baseline, CpuLevel::Ssse3, CpuLevel::Avx2, CpuLevel::Avx512}) {
        if (!cpuHas(level)) continue;
        for (std::size_t n = 0; n <= 130; ++n) {
            const std::size_t bytes = n == 130 ? in.size() - 2 : n;  // the long run last
            std::vector<std::uint8_t> data = in;
            applyByteTable(data.data() + 1, bytes, table, level);
            for (std::size_t i = 0; i < data.size(); ++i) {
                const bool inside = i >= 1 && i <= bytes;
                ASSERT_EQ(data[i], inside ? table[in[i]] : in[i])
                    << "level " << static_cast<int>(level) << ", " << bytes << " bytes, byte " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tarn::imaging
