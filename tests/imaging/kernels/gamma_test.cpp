#include "imaging/kernels/gamma.h"

#include <gtest/gtest.h>

#include <limits>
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
    for (const auto& c : cases)
        EXPECT_EQ(gammaTableFromValue(c.gamma)[c.k], c.expected) << "gamma " << c.gamma << " k " << c.k;
    EXPECT_EQ(gammaTableFromValue(-2.0f), ByteTable{[] {
                  ByteTable t{};
                  t.fill(255);
                  return t;
              }()});
    const ByteTable nan = gammaTableFromValue(std::numeric_limits<float>::quiet_NaN());
    for (int k = 0; k < 255; ++k) EXPECT_EQ(nan[k], 0);
    EXPECT_EQ(nan[255], 255);  // 1 to any power is 1
}

TEST(Gamma, TableAppliesToEveryByteAnyLength) {
    ByteTable inverse{};
    for (int k = 0; k < 256; ++k) inverse[k] = static_cast<std::uint8_t>(255 - k);
    for (std::size_t n : {0u, 1u, 3u, 7u, 256u}) {
        std::vector<std::uint8_t> data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i);
        applyByteTable(data.data(), n, inverse);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(data[i], 255 - static_cast<int>(i % 256));
    }
    EXPECT_EQ(identityTable()[200], 200);
}

}  // namespace
}  // namespace tarn::imaging
