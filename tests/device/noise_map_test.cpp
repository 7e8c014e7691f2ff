/*
 * Checks NoiseMap::detect, which is given a capture window, a grab callback that fills a buffer of
 * kBytes samples, and a confirm callback that shows a message. Only the full 2048 x 1536 window at
 * offset (28, 16) is accepted. Any other window returns kWrongWindow before the grab and before
 * the message, and leaves the map invalid. On a grabbed dark frame, a sample of 30 or more becomes
 * 1 in the map and anything lower becomes 0. A failed grab returns the grab's own status and
 * invalidates the map, but a map taken earlier through map() still holds its old bytes.
 */
#include "device/noise_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::device {
namespace {

// The only window detect accepts.
CapInfo fullWindow() {
    CapInfo cap{};
    cap.Width = 2048;
    cap.Height = 1536;
    cap.HorizontalOffset = 28;
    cap.VerticalOffset = 16;
    return cap;
}

struct Recorder {
    std::vector<std::string> messages;
    // The returned function captures this, so the Recorder must outlive each detect call that uses
    // it. Each message is stored as "caption: text".
    NoiseMap::Confirm confirm() {
        return [this](std::string_view text, std::string_view caption) {
            messages.push_back(std::string(caption) + ": " + std::string(text));
        };
    }
};

TEST(NoiseMap, HotPixelsOfADarkFrame) {
    // A dark frame with a few hot samples, placed at the corners and in the
    // middle, at and around the threshold.
    struct Hot {
        uint32_t x, y;
        uint8_t value;
        uint8_t expected;
    };
    // The threshold is 30: values 30, 31, 200 and 255 are flagged and both 29s are not, which
    // gives the four noisy samples counted below.
    const Hot hots[] = {
        {0, 0, 30, 1},       {2047, 0, 255, 1},   {0, 1535, 29, 0},
        {2047, 1535, 31, 1}, {1000, 700, 200, 1}, {1001, 700, 29, 0},
    };
    NoiseMap map;
    Recorder rec;
    const int32_t status = map.detect(
        fullWindow(),
        [&](std::span<uint8_t> dst) {
            EXPECT_EQ(dst.size(), NoiseMap::kBytes);
            // i % 29 stays within 0 to 28, below the threshold, so only the hot samples can be
            // flagged.
            for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = uint8_t(i % 29);  // dark noise below the threshold
            // The buffer is row-major with 2048 samples per row.
            for (const Hot& h : hots) dst[std::size_t(h.y) * 2048 + h.x] = h.value;
            return 0;
        },
        rec.confirm());
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(map.valid());
    // The text is compared verbatim, so any change to the wording in NoiseMap breaks this test.
    EXPECT_EQ(rec.messages, std::vector<std::string>{"Warning: You Must Cover the Lens to Get an Whole Dark Image!"});
    const auto bytes = map.map();
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), NoiseMap::kBytes);
    std::size_t noisy = 0;
    for (uint8_t b : *bytes) {
        ASSERT_LE(b, 1);
        noisy += b;
    }
    EXPECT_EQ(noisy, 4u);
    for (const Hot& h : hots) EXPECT_EQ((*bytes)[std::size_t(h.y) * 2048 + h.x], h.expected) << h.x << "," << h.y;
}

// A window that differs from the full one in size or offset is refused.
TEST(NoiseMap, OnlyTheFullSensorWindow) {
    const struct {
        const char* name;
        uint32_t w, h, x, y;
    } cases[] = {
        {"1024x768", 1024, 768, 28, 16},
        {"offset x", 2048, 1536, 0, 16},
        {"offset y", 2048, 1536, 28, 0},
        {"narrower", 2046, 1536, 28, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapInfo cap = fullWindow();
        cap.Width = c.w;
        cap.Height = c.h;
        cap.HorizontalOffset = c.x;
        cap.VerticalOffset = c.y;
        NoiseMap map;
        Recorder rec;
        bool grabbed = false;
        EXPECT_EQ(map.detect(
                      cap,
                      [&](std::span<uint8_t>) {
                          grabbed = true;
                          return 0;
                      },
                      rec.confirm()),
                  NoiseMap::kWrongWindow);
        // The window is checked before the grab callback is called.
        EXPECT_FALSE(grabbed);
        EXPECT_TRUE(rec.messages.empty());
        EXPECT_FALSE(map.valid());
    }
}

TEST(NoiseMap, AFailedGrabLeavesNoValidMap) {
    NoiseMap map;
    Recorder rec;
    ASSERT_EQ(map.detect(
                  fullWindow(),
                  [](std::span<uint8_t> d) {
                      // 99 is at or above 30, so sample 5 is flagged in the first map.
                      d[5] = 99;
                      return 0;
                  },
                  rec.confirm()),
              0);
    // This handle is kept so the test can check it after the map is invalidated.
    const auto before = map.map();
    ASSERT_TRUE(map.valid());

    EXPECT_EQ(map.detect(
                  fullWindow(),
                  [](std::span<uint8_t> d) {
                      d[5] = 0;
                      // The grab's failure status is passed through unchanged as detect's result.
                      return QN_STATUS_SIZE_MISMATCH;
                  },
                  rec.confirm()),
              QN_STATUS_SIZE_MISMATCH);
    EXPECT_FALSE(map.valid());
    EXPECT_EQ(map.map(), nullptr);
    // A repair that still holds the earlier map keeps it whole.
    ASSERT_TRUE(before);
    EXPECT_EQ((*before)[5], 1);
    // The confirm callback ran on the failing call as well.
    EXPECT_EQ(rec.messages.size(), 2u);
}

}  // namespace
}  // namespace tarn::device
