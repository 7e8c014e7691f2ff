// Conversion, chain, BMP and controller-setting exports against the simulator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/child_process.h"
#include "support/sim_options.h"

namespace {

using tarn::sim::Simulator;

// Every window built here shares the last three capWindow values. Only the size and the control
// byte vary.
CapInfo window(uint32_t w, uint32_t h, uint8_t control = 0) {
    return tarn::test::capWindow(w, h, control, 400, 300, 60);
}

// One simulated camera in slot 0, opened in SetUp with a 640 x 480 window. raw is sized for the
// largest raw frame, so any window fits.
struct ImagingExports : ::testing::Test {
    Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    CameraHandle handle = nullptr;
    std::vector<unsigned char> raw = std::vector<unsigned char>(QN_MAX_RAW_BYTES);
    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        const CapInfo c = window(640, 480);
        ASSERT_EQ(QN_Usb2Init(nullptr, nullptr, &c, &handle), QN_STATUS_OK);
    }
    // Uninit's status is ignored, so teardown does not add a failure after a failed SetUp.
    void TearDown() override {
        QN_Usb2Uninit(&handle);
        ::unsetenv("QN_CAMERA_DIR");
    }
};

// Records how often the frame callback ran and which buffer it was handed last.
struct CallbackLog {
    int calls = 0;
    unsigned char* last = nullptr;
};
void onFrame(unsigned char* rgb, void* user) {
    auto* log = static_cast<CallbackLog*>(user);
    ++log->calls;
    log->last = rgb;
}

// The callback set below also runs on the GetRgbData path, and it receives the caller's rgb
// buffer.
TEST_F(ImagingExports, GetRgbDataConvertsIntoExactlyTheFrame) {
    CapInfo c = window(1280, 960, 0x18);  // 640 x 480 after decimation 2
    c.Buffer = raw.data();
    // 32 guard bytes of 0xCD follow the W x H x 3 frame, so any write past the frame shows up.
    std::vector<unsigned char> rgb(640 * 480 * 3 + 32, 0xCD);
    // A null output buffer is refused, and so is a null raw Buffer, both before any frame is
    // taken.
    EXPECT_EQ(QN_Usb2GetRgbData(handle, &c, nullptr), QN_STATUS_BAD_ARGUMENT);
    CapInfo noRaw = c;
    noRaw.Buffer = nullptr;
    EXPECT_EQ(QN_Usb2GetRgbData(handle, &noRaw, rgb.data()), QN_STATUS_BAD_ARGUMENT);

    CallbackLog log;
    ASSERT_EQ(QN_Usb2SetFrameCallBack(handle, onFrame, &log), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, rgb.data()), QN_STATUS_OK);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.last, rgb.data());
    EXPECT_EQ(std::count(rgb.end() - 32, rgb.end(), 0xCD), 32) << "nothing written past W x H x 3";
    // Fewer than 640 x 480 of the frame's 921600 bytes still hold 0xCD, so most of the frame was
    // overwritten.
    EXPECT_LT(std::count(rgb.begin(), rgb.end() - 32, 0xCD), 640 * 480) << "the frame was written";

    // A mask of 255 saturates every byte of the next frame.
    const std::vector<unsigned char> mask(640 * 480 * 3, 255);
    EXPECT_EQ(QN_Usb2AddMask(handle, nullptr, 1), QN_STATUS_BAD_ARGUMENT);
    c = window(640, 480);  // the stored frame size the mask was made for
    c.Buffer = raw.data();
    ASSERT_EQ(QN_Usb2AddMask(handle, mask.data(), 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, rgb.data()), QN_STATUS_OK);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end() - 32, 255), 640 * 480 * 3);
    ASSERT_EQ(QN_Usb2AddMask(handle, mask.data(), 0), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, rgb.data()), QN_STATUS_OK);
    EXPECT_LT(std::count(rgb.begin(), rgb.end() - 32, 255), 640 * 480);
    // Three successful grabs give three callback calls. The refused calls came before the callback
    // was set.
    EXPECT_EQ(log.calls, 3);
    QN_Usb2SetFrameCallBack(handle, nullptr, nullptr);
}

// A 16 x 8 mosaic of 100 is converted with the handle's settings but without taking a camera
// frame.
TEST_F(ImagingExports, ConvertRawToRgbAndTheSettingsItUses) {
    const uint32_t w = 16, h = 8;
    std::vector<unsigned char> mosaic(w * h, 100), rgb(w * h * 3, 0);
    // A valid handle with a null output buffer is accepted and writes nothing.
    EXPECT_EQ(QN_Usb2ConvertRawToRgb(handle, mosaic.data(), w, h, nullptr, 0), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2ConvertRawToRgb(nullptr, mosaic.data(), w, h, rgb.data(), 0), QN_STATUS_NULL_HANDLE);
    // The refused calls left rgb untouched, all zero.
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), long(rgb.size())) << "nothing converted";

    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, mosaic.data(), w, h, rgb.data(), 0), QN_STATUS_OK);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 100), long(rgb.size())) << "a uniform mosaic stays uniform";

    unsigned char invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<unsigned char>(255 - i);
    // The table maps v to 255 - v, so 100 becomes 155 in every byte.
    ASSERT_EQ(QN_Usb2SetGamma(handle, invert, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, mosaic.data(), w, h, rgb.data(), 1), QN_STATUS_OK);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 155), long(rgb.size()));
    // Switched off again so that later conversions in this test are not inverted.
    ASSERT_EQ(QN_Usb2SetGamma(handle, invert, 0), QN_STATUS_OK);

    EXPECT_EQ(QN_Usb2ConvertRgbToBw(nullptr, w, h, 1), QN_STATUS_NO_LINK);
    EXPECT_EQ(QN_Usb2ConvertRgbToBw(rgb.data(), w, h, 0), QN_STATUS_NO_LINK);
    // Bytes run blue, green, red, so byte 2 holds the red channel.
    rgb[0] = 0, rgb[1] = 0, rgb[2] = 255;  // one red pixel
    EXPECT_EQ(QN_Usb2ConvertRgbToBw(rgb.data(), w, h, 1), QN_STATUS_OK);
    // Only the first pixel is checked: its three bytes become one grey value.
    EXPECT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2]);
}

// A small picture with detail everywhere: the fast conversion of a mosaic
// whose samples all differ from their neighbours.
constexpr uint32_t kW = 12, kH = 10;
// Each sample is (37x + 71y + 13xy) mod 251. For example, x = 1 and y = 1 give 121. The modulus
// keeps every value within a byte.
std::vector<unsigned char> detailMosaic() {
    std::vector<unsigned char> m(kW * kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            m[y * kW + x] = static_cast<unsigned char>((x * 37 + y * 71 + x * y * 13) % 251);
    return m;
}

using Frame = std::vector<unsigned char>;

// Applies f to each byte on its own and narrows the result back to a byte.
Frame perByte(const Frame& in, const std::function<int(int)>& f) {
    Frame out(in.size());
    std::transform(in.begin(), in.end(), out.begin(),
                   [&f](unsigned char v) { return static_cast<unsigned char>(f(v)); });
    return out;
}

// One 3 x 3 filter: k0..k2 weigh the buffer row before the pixel's; the
// outermost rows and columns keep their values.
Frame filtered(const Frame& in, std::array<int, 9> k, int divisor, int offset) {
    // Copying the input first is how the border pixels keep their values. Every sum reads from in
    // and never from out, so filtered results never feed into their neighbours.
    Frame out = in;
    for (uint32_t m = 1; m + 1 < kH; ++m)
        for (uint32_t x = 1; x + 1 < kW; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                int sum = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) sum += k[3 * a + b] * in[((m - 1 + a) * kW + x - 1 + b) * 3 + c];
                // Integer division truncates toward zero before the offset is added, so a sum of
                // -5 with divisor 3 gives -1. The result is then clamped to 0..255.
                out[(m * kW + x) * 3 + c] = static_cast<unsigned char>(std::clamp(sum / divisor + offset, 0, 255));
            }
    return out;
}

// Weights blue 1, green 6 and red 3, divided by 10 with truncation. For example, a pure red byte
// of 255 gives 765 / 10 = 76.
Frame grey(const Frame& in) {
    Frame out(in.size());
    for (std::size_t i = 0; i < in.size(); i += 3)
        out[i] = out[i + 1] = out[i + 2] = static_cast<unsigned char>((in[i] + 6 * in[i + 1] + 3 * in[i + 2]) / 10);
    return out;
}

// Each setter switches its own step of the chain, and off again.
TEST_F(ImagingExports, EachSetterChangesTheConvertedFrameAsStored) {
    unsigned char invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<unsigned char>(255 - i);
    const Frame mosaic = detailMosaic();
    // Converts into a buffer filled with 0xCD, so an unwritten byte would show in the comparisons.
    auto convert = [&] {
        Frame rgb(kW * kH * 3, 0xCD);
        EXPECT_EQ(QN_Usb2ConvertRawToRgb(handle, mosaic.data(), kW, kH, rgb.data(), 0), QN_STATUS_OK);
        return rgb;
    };
    const Frame base = convert();

    // Contrast 0 makes every byte 127; the neutral hue and saturation then
    // send it through the HSL round trip, which may lose one.
    const int neutralGrey = int(std::floor(127 * (1.0 / 255) * 255));
    struct Row {
        const char* setter;
        std::function<int(CameraHandle, int)> set;  // on = 1, off = 0
        std::function<Frame(const Frame&)> expected;
    };
    const Row rows[] = {
        {"SetGamma", [&](CameraHandle h, int on) { return QN_Usb2SetGamma(h, invert, on); },
         [](const Frame& b) { return perByte(b, [](int v) { return 255 - v; }); }},
        {"SetGammaValue 0.5", [](CameraHandle h, int on) { return QN_Usb2SetGammaValue(h, 0.5f, on); },
         [](const Frame& b) {
             // For example, v = 0 gives sqrt(1/256) = 0.0625, and 0.0625 x 255 + 0.5 is about
             // 16.4, so 16. v = 255 gives 255.5, which is clamped to 255.
             return perByte(
                 b, [](int v) { return int(std::clamp(std::pow((v + 1) / 256.0, 0.5) * 255 + 0.5, 0.0, 255.0)); });
         }},
        {"SharpPreview", QN_Usb2SharpPreview,
         [](const Frame& b) {
             // The kernel sums to 3 and the divisor is 3, so a flat area keeps its value.
             return filtered(b, {0, -2, 0, -2, 11, -2, 0, -2, 0}, 3, 0);
         }},
        {"MeanPreview", QN_Usb2MeanPreview,
         [](const Frame& b) {
             return filtered(b, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0);
         }},
        {"EmbossPreview", QN_Usb2EmbossPreview,
         [](const Frame& b) {
             // The emboss and edge kernels both sum to 0, so a flat area comes out as the offset,
             // 127.
             return filtered(b, {1, 1, 1, 0, 0, 0, -1, -1, -1}, 1, 127);
         }},
        {"EdgeDetectPreview", QN_Usb2EdgeDetectPreview,
         [](const Frame& b) {
             return filtered(b, {-1, 0, -1, 0, 4, 0, -1, 0, -1}, 1, 127);
         }},
        {"GaussBlurPreview", QN_Usb2GaussBlurPreview,
         [](const Frame& b) {
             // The weights sum to 16, matched by the divisor, so each pixel becomes a weighted
             // average.
             return filtered(b, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0);
         }},
        {"SetBw", QN_Usb2SetBw, grey},
        {"SetImageProcess contrast 0",
         [](CameraHandle h, int on) { return QN_Usb2SetImageProcess(h, 0, 0, 100, 100, on); },
         [&](const Frame& b) { return Frame(b.size(), static_cast<unsigned char>(neutralGrey)); }},
        {"SetImageProcess brightness 100",
         [](CameraHandle h, int on) { return QN_Usb2SetImageProcess(h, 100, 100, 100, 100, on); }, nullptr},
        // Enhancement belongs to the live frame conversion only (below).
        {"Enhanced", [](CameraHandle h, int on) { return QN_Usb2Enhanced(h, 40, on); },
         [](const Frame& b) { return b; }},
    };
    // Each setter is switched on, one frame is converted, and the setter is switched off before
    // the check. That way a failed expectation cannot leave it on for the next row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setter);
        ASSERT_EQ(r.set(handle, 1), QN_STATUS_OK);
        const Frame on = convert();
        ASSERT_EQ(r.set(handle, 0), QN_STATUS_OK);
        if (r.expected) {
            EXPECT_EQ(on, r.expected(base));
        } else {  // brightness 100 lifts every byte by 127, through the same HSL round trip
            for (std::size_t i = 0; i < on.size(); ++i)
                ASSERT_NEAR(on[i], std::min(255, base[i] + 127), 1) << "byte " << i;
            EXPECT_NE(on, base);
        }
        // Confirms that each setter's off state brings back the base conversion.
        EXPECT_EQ(convert(), base) << "switched off again";
    }

    // The high-quality conversion takes the green of a picture corner from
    // its own row instead of averaging the two greens of the window.
    ASSERT_EQ(QN_Usb2ClearView(handle, 1), QN_STATUS_OK);
    const Frame clear = convert();
    ASSERT_EQ(QN_Usb2ClearView(handle, 0), QN_STATUS_OK);
    // With kW = 12 and kH = 10, this is byte 9 x 12 x 3 = 324, the first byte of buffer row 9.
    const std::size_t topLeft = (kH - 1) * kW * 3;  // picture row 0 is the last buffer row
    // Per these expectations, the corner takes red from raw (0, 0), green from (0, 1) and blue
    // from (1, 1).
    EXPECT_EQ(clear[topLeft + 0], mosaic[kW + 1]) << "blue";
    EXPECT_EQ(clear[topLeft + 1], mosaic[1]) << "green of raw row 0";
    EXPECT_EQ(clear[topLeft + 2], mosaic[0]) << "red";
    // The fast path averages the green at (0, 1) with the green at (1, 0).
    EXPECT_EQ(base[topLeft + 1], (mosaic[1] + mosaic[kW]) / 2) << "the fast conversion averages";
    EXPECT_EQ(convert(), base);

    // Enhancement on a live-path frame: more saturation, the same lightness.
    std::vector<unsigned char> rgb(640 * 480 * 3), boosted(rgb.size());
    CapInfo c = window(640, 480);
    c.Buffer = raw.data();
    // Two grabs, one without enhancement and one with it, so each pixel can be compared.
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, rgb.data()), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Enhanced(handle, 40, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, boosted.data()), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2Enhanced(handle, 40, 0), QN_STATUS_OK);
    int moreSaturated = 0, lessSaturated = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        const auto [mn0, mx0] = std::minmax({rgb[i], rgb[i + 1], rgb[i + 2]});
        const auto [mn1, mx1] = std::minmax({boosted[i], boosted[i + 1], boosted[i + 2]});
        // Lightness is taken as max + min, and it may drift by at most 4.
        ASSERT_NEAR(mx1 + mn1, mx0 + mn0, 4) << "lightness of pixel " << i / 3;
        moreSaturated += mx1 - mn1 > mx0 - mn0;
        lessSaturated += mx1 - mn1 < mx0 - mn0;
    }
    // Pixels that gained saturation must outnumber those that lost it by more than ten to one.
    EXPECT_GT(moreSaturated, 10 * lessSaturated) << moreSaturated << " more, " << lessSaturated << " less saturated";
}

TEST_F(ImagingExports, ControllerSettersStoreAndRemoveNoiseNeedsAMap) {
    // With null callbacks and null data, the four controller setters only store their settings and
    // succeed.
    const int results[] = {
        QN_Usb2AWB(handle, 1, 1, 2, 3, nullptr, nullptr),
        QN_Usb2SetAwbCallBackFunction(handle, 1, 2, 3, nullptr, nullptr),
        QN_Usb2AutoExposure(handle, 0, 128, nullptr, nullptr),
        QN_Usb2SetAeCallBackFunction(handle, 128, nullptr, nullptr),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], QN_STATUS_OK) << "setter " << i;
    // No noise map has been loaded on this handle, so the removal is refused.
    EXPECT_EQ(QN_Usb2RemoveNoisePixel(handle, 1), QN_STATUS_NO_NOISE_MAP);

    const unsigned char table[256] = {};
    // The initializer list evaluates every call, left to right, before the loop checks any result.
    // The zero table is passed with 0, so gamma by table stays off.
    for (auto on :
         {QN_Usb2ClearView(handle, 1), QN_Usb2SetGammaValue(handle, 2.2f, 1), QN_Usb2SetGamma(handle, table, 0),
          QN_Usb2SetBw(handle, 1), QN_Usb2SharpPreview(handle, 1), QN_Usb2MeanPreview(handle, 1),
          QN_Usb2EmbossPreview(handle, 1), QN_Usb2EdgeDetectPreview(handle, 1), QN_Usb2GaussBlurPreview(handle, 1),
          QN_Usb2SetImageProcess(handle, 10, 120, 90, 110, 1), QN_Usb2Enhanced(handle, 20, 1)})
        ASSERT_EQ(on, QN_STATUS_OK);
    // Every switch on, at a width whose bitmap rows would be padded: the chain
    // stays inside the W x H x 3 bytes (ASan watches the vector's end too).
    const std::vector<unsigned char> mask(642 * 480 * 3, 1);
    // 642 x 3 is 1926 bytes, not a multiple of 4, so this is the padded-row case.
    CapInfo c = window(642, 480);
    c.Buffer = raw.data();
    // Stores the new window on the handle, which the 642 x 480 mask is sized for.
    ASSERT_EQ(QN_Usb2SetPartOfCapInfo(handle, &c), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2AddMask(handle, mask.data(), 1), QN_STATUS_OK);
    std::vector<unsigned char> rgb(642 * 480 * 3 + 8, 0xCD);
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, rgb.data()), QN_STATUS_OK);
    // The 8 guard bytes after the frame must be untouched.
    EXPECT_EQ(std::count(rgb.end() - 8, rgb.end(), 0xCD), 8);
}

TEST(ImagingExportsNoHandle, RefuseNullHandle) {
    CapInfo c{};
    unsigned char b[4] = {};
    // The zeroed CapInfo and the four-byte buffer are too small for any real frame. Every call is
    // expected to refuse on the null handle.
    const int results[] = {
        QN_Usb2GetRgbData(nullptr, &c, b),
        QN_Usb2ClearView(nullptr, 1),
        QN_Usb2SetGamma(nullptr, b, 1),
        QN_Usb2SetGammaValue(nullptr, 1.f, 1),
        QN_Usb2SetBw(nullptr, 1),
        QN_Usb2SharpPreview(nullptr, 1),
        QN_Usb2MeanPreview(nullptr, 1),
        QN_Usb2EmbossPreview(nullptr, 1),
        QN_Usb2EdgeDetectPreview(nullptr, 1),
        QN_Usb2GaussBlurPreview(nullptr, 1),
        QN_Usb2SetImageProcess(nullptr, 0, 100, 100, 100, 1),
        QN_Usb2Enhanced(nullptr, 1, 1),
        QN_Usb2AddMask(nullptr, b, 1),
        QN_Usb2SetFrameCallBack(nullptr, nullptr, nullptr),
        QN_Usb2RemoveNoisePixel(nullptr, 1),
        QN_Usb2AutoFlash(nullptr, &c, b),
        QN_Usb2SaveFrameAsBmp(nullptr, &c, b, "x.bmp"),
        QN_Usb2AWB(nullptr, 1, 0, 0, 0, nullptr, nullptr),
        QN_Usb2SetAwbCallBackFunction(nullptr, 0, 0, 0, nullptr, nullptr),
        QN_Usb2AutoExposure(nullptr, 1, 0, nullptr, nullptr),
        QN_Usb2SetAeCallBackFunction(nullptr, 0, nullptr, nullptr),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], QN_STATUS_NULL_HANDLE) << "call " << i;
}

TEST_F(ImagingExports, SaveFrameAsBmpWritesAFileImageMagickReads) {
    const std::string dir = tarn::test::tempDir();
    const std::string path = dir + "/frame.bmp";
    // 642 x 3 = 1926 bytes per row, rounded up to the next multiple of 4, gives 1928.
    CapInfo c = window(642, 480);  // rows padded to 1928 bytes in the file
    std::vector<unsigned char> rgb(642 * 3 * 480);
    EXPECT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, rgb.data(), path.c_str()), QN_STATUS_NO_LINK) << "null Buffer";
    c.Buffer = raw.data();
    EXPECT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, nullptr, path.c_str()), QN_STATUS_NO_LINK);
    EXPECT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, rgb.data(), (dir + "/no/such/dir.bmp").c_str()), QN_STATUS_NULL_HANDLE);
    ASSERT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, rgb.data(), path.c_str()), QN_STATUS_OK);
    // A 54-byte header plus 480 padded rows: 54 + 1928 x 480 = 925494 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 1928u * 480u);

    // ImageMagick's identify prints the width, height and format. Its stderr is merged in, so any
    // error message appears in the failure output.
    FILE* p = ::popen(("identify -format '%w %h %m' '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    ::pclose(p);
    // rfind at position 0 checks that the line starts with the expected text.
    EXPECT_EQ(std::string(line).rfind("642 480 BMP", 0), 0u) << line;

    // Each file row is the buffer row plus two bytes of padding.
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checks the first, second and last rows. File row n matches buffer row n, so rows are written
    // in buffer order.
    for (uint32_t row : {0u, 1u, 479u}) {
        ASSERT_TRUE(
            std::equal(rgb.begin() + row * 1926, rgb.begin() + (row + 1) * 1926, file.begin() + 54 + row * 1928))
            << "row " << row;
        // The first padding byte after each row's 1926 data bytes must be zero.
        EXPECT_EQ(file[54 + row * 1928 + 1926], 0);
    }

    // A wrong-sized frame from the simulator makes the save fail.
    sim.setFault(0, tarn::sim::Fault::WrongSize);
    EXPECT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, rgb.data(), path.c_str()), QN_STATUS_NULL_HANDLE);
    std::filesystem::remove_all(dir);
}

TEST_F(ImagingExports, AutoFlashMetersThenFiresTheFlash) {
    CapInfo c = window(640, 480, 0x18 | 0x06);  // decimation 2 and bits 1-2 set
    c.Buffer = raw.data();
    std::vector<unsigned char> rgb(640 * 480 * 3);
    CapInfo tiny = c;
    tiny.Width = 60;
    // tiny differs from c only in its width, so the status 5 comes from the width of 60 alone.
    EXPECT_EQ(QN_Usb2AutoFlash(handle, &tiny, rgb.data()), 5);
    ASSERT_EQ(QN_Usb2AutoFlash(handle, &c, rgb.data()), QN_STATUS_OK);
    // The simulator's last command to slot 0 is the flash shot, which follows the metering shot.
    const auto flash = sim.lastCommand(0);
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->capInfo.control, 0x18 | 0x01) << "flash bit set, bits 1-2 cleared, decimation kept";
    EXPECT_EQ(flash->capInfo.exposure, 50u);
    EXPECT_EQ(sim.framesServed(0), 2u) << "one metering shot, one flash shot";
}

}  // namespace
