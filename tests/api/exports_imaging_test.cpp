// Conversion, chain, BMP and controller-setting exports against the simulator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qn_usb2.h"
#include "simulator.h"
#include "support/cap_info.h"
#include "support/child_process.h"
#include "support/sim_options.h"

namespace {

using tarn::sim::Simulator;

CapInfo window(uint32_t w, uint32_t h, uint8_t control = 0) {
    return tarn::test::capWindow(w, h, control, 400, 300, 60);
}

struct ImagingExports : ::testing::Test {
    Simulator sim{tarn::test::simSlots({{.slot = 0}})};
    CameraHandle handle = nullptr;
    std::vector<unsigned char> raw = std::vector<unsigned char>(QN_MAX_RAW_BYTES);
    void SetUp() override {
        ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
        const CapInfo c = window(640, 480);
        ASSERT_EQ(QN_Usb2Init(nullptr, nullptr, &c, &handle), QN_STATUS_OK);
    }
    void TearDown() override {
        QN_Usb2Uninit(&handle);
        ::unsetenv("QN_CAMERA_DIR");
    }
};

struct CallbackLog {
    int calls = 0;
    unsigned char* last = nullptr;
};
void onFrame(unsigned char* rgb, void* user) {
    auto* log = static_cast<CallbackLog*>(user);
    ++log->calls;
    log->last = rgb;
}

TEST_F(ImagingExports, GetRgbDataConvertsIntoExactlyTheFrame) {
    CapInfo c = window(1280, 960, 0x18);  // 640 x 480 after decimation 2
    c.Buffer = raw.data();
    std::vector<unsigned char> rgb(640 * 480 * 3 + 32, 0xCD);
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
    EXPECT_EQ(log.calls, 3);
    QN_Usb2SetFrameCallBack(handle, nullptr, nullptr);
}

TEST_F(ImagingExports, ConvertRawToRgbAndTheSettingsItUses) {
    const uint32_t w = 16, h = 8;
    std::vector<unsigned char> mosaic(w * h, 100), rgb(w * h * 3, 0);
    EXPECT_EQ(QN_Usb2ConvertRawToRgb(handle, mosaic.data(), w, h, nullptr, 0), QN_STATUS_OK);
    EXPECT_EQ(QN_Usb2ConvertRawToRgb(nullptr, mosaic.data(), w, h, rgb.data(), 0), QN_STATUS_NULL_HANDLE);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), long(rgb.size())) << "nothing converted";

    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, mosaic.data(), w, h, rgb.data(), 0), QN_STATUS_OK);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 100), long(rgb.size())) << "a uniform mosaic stays uniform";

    unsigned char invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<unsigned char>(255 - i);
    ASSERT_EQ(QN_Usb2SetGamma(handle, invert, 1), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2ConvertRawToRgb(handle, mosaic.data(), w, h, rgb.data(), 1), QN_STATUS_OK);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 155), long(rgb.size()));
    ASSERT_EQ(QN_Usb2SetGamma(handle, invert, 0), QN_STATUS_OK);

    EXPECT_EQ(QN_Usb2ConvertRgbToBw(nullptr, w, h, 1), QN_STATUS_NO_LINK);
    EXPECT_EQ(QN_Usb2ConvertRgbToBw(rgb.data(), w, h, 0), QN_STATUS_NO_LINK);
    rgb[0] = 0, rgb[1] = 0, rgb[2] = 255;  // one red pixel
    EXPECT_EQ(QN_Usb2ConvertRgbToBw(rgb.data(), w, h, 1), QN_STATUS_OK);
    EXPECT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2]);
}

TEST_F(ImagingExports, SettersStoreAndRemoveNoiseNeedsAMap) {
    const unsigned char table[256] = {};
    const int results[] = {
        QN_Usb2ClearView(handle, 1),
        QN_Usb2SetGammaValue(handle, 2.2f, 1),
        QN_Usb2SetGamma(handle, table, 0),
        QN_Usb2SetBw(handle, 1),
        QN_Usb2SharpPreview(handle, 1),
        QN_Usb2MeanPreview(handle, 1),
        QN_Usb2EmbossPreview(handle, 1),
        QN_Usb2EdgeDetectPreview(handle, 1),
        QN_Usb2GaussBlurPreview(handle, 1),
        QN_Usb2SetImageProcess(handle, 10, 120, 90, 110, 1),
        QN_Usb2Enhanced(handle, 20, 1),
        QN_Usb2AWB(handle, 1, 1, 2, 3, nullptr, nullptr),
        QN_Usb2SetAwbCallBackFunction(handle, 1, 2, 3, nullptr, nullptr),
        QN_Usb2AutoExposure(handle, 0, 128, nullptr, nullptr),
        QN_Usb2SetAeCallBackFunction(handle, 128, nullptr, nullptr),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], QN_STATUS_OK) << "setter " << i;
    EXPECT_EQ(QN_Usb2RemoveNoisePixel(handle, 1), QN_STATUS_NO_NOISE_MAP);

    // Every switch on, at a width whose bitmap rows would be padded: the chain
    // stays inside the W x H x 3 bytes (ASan watches the vector's end too).
    const std::vector<unsigned char> mask(642 * 480 * 3, 1);
    CapInfo c = window(642, 480);
    c.Buffer = raw.data();
    ASSERT_EQ(QN_Usb2SetPartOfCapInfo(handle, &c), QN_STATUS_OK);
    ASSERT_EQ(QN_Usb2AddMask(handle, mask.data(), 1), QN_STATUS_OK);
    std::vector<unsigned char> rgb(642 * 480 * 3 + 8, 0xCD);
    ASSERT_EQ(QN_Usb2GetRgbData(handle, &c, rgb.data()), QN_STATUS_OK);
    EXPECT_EQ(std::count(rgb.end() - 8, rgb.end(), 0xCD), 8);
}

TEST(ImagingExportsNoHandle, RefuseNullHandle) {
    CapInfo c{};
    unsigned char b[4] = {};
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
    CapInfo c = window(642, 480);  // rows padded to 1928 bytes in the file
    std::vector<unsigned char> rgb(642 * 3 * 480);
    EXPECT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, rgb.data(), path.c_str()), QN_STATUS_NO_LINK) << "null Buffer";
    c.Buffer = raw.data();
    EXPECT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, nullptr, path.c_str()), QN_STATUS_NO_LINK);
    EXPECT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, rgb.data(), (dir + "/no/such/dir.bmp").c_str()), QN_STATUS_NULL_HANDLE);
    ASSERT_EQ(QN_Usb2SaveFrameAsBmp(handle, &c, rgb.data(), path.c_str()), QN_STATUS_OK);
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 1928u * 480u);

    FILE* p = ::popen(("identify -format '%w %h %m' '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    ::pclose(p);
    EXPECT_EQ(std::string(line).rfind("642 480 BMP", 0), 0u) << line;

    // Each file row is the buffer row plus two bytes of padding.
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (uint32_t row : {0u, 1u, 479u}) {
        ASSERT_TRUE(
            std::equal(rgb.begin() + row * 1926, rgb.begin() + (row + 1) * 1926, file.begin() + 54 + row * 1928))
            << "row " << row;
        EXPECT_EQ(file[54 + row * 1928 + 1926], 0);
    }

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
    EXPECT_EQ(QN_Usb2AutoFlash(handle, &tiny, rgb.data()), 5);
    ASSERT_EQ(QN_Usb2AutoFlash(handle, &c, rgb.data()), QN_STATUS_OK);
    const auto flash = sim.lastCommand(0);
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->capInfo.control, 0x18 | 0x01) << "flash bit set, bits 1-2 cleared, decimation kept";
    EXPECT_EQ(flash->capInfo.exposure, 50u);
    EXPECT_EQ(sim.framesServed(0), 2u) << "one metering shot, one flash shot";
}

}  // namespace
