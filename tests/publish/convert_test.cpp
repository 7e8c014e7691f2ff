// The YUV layouts the PipeWire camera offers, against BT.601's own formulas,
// and the listening addresses serve accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pixel_convert.h"
#include "rtsp_server.h"

namespace {

using tarn::publish::bgrToI420;
using tarn::publish::bgrToYuy2;

struct Bgr {
    uint8_t b, g, r;
};
struct Yuv {
    double y, u, v;
};

// BT.601 studio range from 8-bit RGB: black gives Y 16, white gives 16 + 219 = 235, and any grey
// gives U = V = 128 because each chroma row's weights sum to zero.
Yuv bt601(Bgr c) {
    return {16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255,
            128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255,
            128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255};
}

// A 4 x 2 picture: the left 2 x 2 block one colour, the right another.
std::vector<uint8_t> twoBlocks(Bgr left, Bgr right) {
    // Packed B, G, R at three bytes a pixel, row 0 first, with no padding.
    std::vector<uint8_t> bgr;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const Bgr c = x < 2 ? left : right;
            bgr.insert(bgr.end(), {c.b, c.g, c.r});
        }
    return bgr;
}

// In BGR order, {0, 0, 255} is red and {255, 0, 0} is blue.
const Bgr kColours[] = {{0, 0, 0},   {255, 255, 255}, {0, 0, 255},    {0, 255, 0},
                        {255, 0, 0}, {30, 140, 200},  {128, 128, 128}};

TEST(PixelConvert, SolidColoursLandInEachPlaneAndPosition) {
    for (const Bgr left : kColours) {
        // Flips blue and swaps red with green, so the right block always differs from the left in
        // blue; a black left gives a pure blue right.
        const Bgr right = {uint8_t(255 - left.b), left.r, left.g};
        SCOPED_TRACE(testing::Message() << "left " << int(left.b) << "," << int(left.g) << "," << int(left.r));
        const auto bgr = twoBlocks(left, right);
        const Yuv l = bt601(left), r = bt601(right);

        // An 8-byte Y plane, then one U and one V byte per 2 x 2 block, 4·2·3/2 = 12 bytes; filled
        // with 0xee so any byte left unwritten shows up.
        std::vector<uint8_t> i420(4 * 2 * 3 / 2, 0xee);
        bgrToI420(bgr.data(), 4, 2, i420.data());
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 4; ++x) EXPECT_NEAR(i420[row * 4 + x], x < 2 ? l.y : r.y, 1.0);
        // The U plane sits at bytes 8 and 9 and the V plane at 10 and 11, with the left block
        // first.
        EXPECT_NEAR(i420[8], l.u, 1.0);
        EXPECT_NEAR(i420[9], r.u, 1.0);
        EXPECT_NEAR(i420[10], l.v, 1.0);
        EXPECT_NEAR(i420[11], r.v, 1.0);

        // Rows padded beyond the pixels: the padding stays as it was.
        const std::size_t stride = 12;
        std::vector<uint8_t> yuy2(stride * 2, 0xee);
        bgrToYuy2(bgr.data(), 4, 2, yuy2.data(), stride);
        for (int row = 0; row < 2; ++row) {
            const uint8_t* p = yuy2.data() + row * stride;
            // YUY2 stores two pixels in four bytes as Y0 U Y1 V; each pair here lies inside one
            // block, so its chroma is that block's.
            const double want[8] = {l.y, l.u, l.y, l.v, r.y, r.u, r.y, r.v};
            for (int i = 0; i < 8; ++i) EXPECT_NEAR(p[i], want[i], 1.0) << "row " << row << " byte " << i;
            for (std::size_t i = 8; i < stride; ++i) EXPECT_EQ(p[i], 0xee);
        }
    }
}

TEST(PixelConvert, ChromaIsTheMeanOfThePixelsItCovers) {
    // A black and a white column in each pair: neutral chroma, both lumas.
    const std::vector<uint8_t> bgr = {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255};
    std::vector<uint8_t> i420(6);
    bgrToI420(bgr.data(), 2, 2, i420.data());
    // Each 2 x 2 block holds two black and two white pixels, giving lumas 16 and 235 and chroma
    // 128, the value both colours share.
    EXPECT_EQ((std::vector<uint8_t>{16, 235, 16, 235, 128, 128}), i420);
    // Red beside blue: the chroma halfway between theirs.
    const std::vector<uint8_t> mixed = {0, 0, 255, 255, 0, 0};
    std::vector<uint8_t> yuy2(4);
    bgrToYuy2(mixed.data(), 2, 1, yuy2.data(), 4);
    const Yuv red = bt601({0, 0, 255}), blue = bt601({255, 0, 0});
    // Red U is 128 − 37.797 ≈ 90.2 and blue U is 128 + 112 = 240, so the mean is about 165.1.
    EXPECT_NEAR(yuy2[1], (red.u + blue.u) / 2, 1.0);
    EXPECT_NEAR(yuy2[3], (red.v + blue.v) / 2, 1.0);
}

TEST(ListenAddress, ParsedOrRefused) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;  // after parsing, from 127.0.0.1
        uint16_t port;
        bool loopback;
    };
    const Case cases[] = {
        {"8554", true, "127.0.0.1", 8554, true},
        {"0", true, "127.0.0.1", 0, true},
        {"0.0.0.0:9000", true, "0.0.0.0", 9000, false},
        {"192.168.1.20:554", true, "192.168.1.20", 554, false},
        {"127.0.0.5:8554", true, "127.0.0.5", 8554, true},
        {"localhost:8554", true, "127.0.0.1", 8554, true},
        {"[::1]:8554", true, "::1", 8554, true},
        {"[::]:8554", true, "::", 8554, false},
        {"65536", false, "", 0, false},
        {"-1", false, "", 0, false},
        {"", false, "", 0, false},
        {":8554", false, "", 0, false},
        {"host.example:80", false, "", 0, false},
        {"10.0.0.1:", false, "", 0, false},
        {"85x4", false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Preset values: the address shows what the parser writes over it, and port 1 lets a
        // parsed 0 be told apart from an untouched port.
        std::string address = "127.0.0.1", error;
        uint16_t port = 1;
        ASSERT_EQ(c.ok, tarn::publish::parseListenAddress(c.text, address, port, error)) << error;
        // Each refusal must come with a message in error.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(c.address, address);
        EXPECT_EQ(c.port, port);
        EXPECT_EQ(c.loopback, tarn::publish::isLoopbackAddress(address));
    }
}

}  // namespace
