// tarncam grab's still files against the simulated camera: the DNG read back
// with libtiff and by dcraw and LibRaw, the 16-bit TIFF with libtiff. The
// window lies below the scene's moving object, so two grabs see the same
// picture and one file can be held against the other.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/media_tools.h"
#include "simulator.h"
#include "support/sim_options.h"
#include "support/temp_dir.h"

namespace {

using tarn::test::quoted;
using tarn::test::run;

// The serial of the simulator's slot 0; the DNG's model and serial tags and raw-identify's model
// line are checked against it.
constexpr const char* kSerial = "QN2STILL07";
// Every grab gets this window and these settings, with each case's options appended after them.
// The exposure and gain must reappear at the start of the DNG's description.
const std::string kWindow = " --x 0 --y 600 --width 640 --height 480 --exposure 700 --gain 10,20,30";

// Each test gets one simulated camera and a fresh folder. tarncam runs inside that folder, so
// relative -o names land in it.
class TarncamStills : public ::testing::Test {
protected:
    // A failed mkdtemp leaves the path empty, which would turn every file() into a bare relative
    // name.
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    // tarncam's exit status; its output in `out`.
    int tarncam(const std::string& args, std::string* out = nullptr) {
        int status = 0;
        // QN_CAMERA_DIR is set for this one command only, so the test's own environment stays as
        // it was. Merging stderr lets error messages be searched in out.
        const std::string text = run("cd " + quoted(dir_.path()) + " && QN_CAMERA_DIR=" + quoted(sim_.dir()) + " " +
                                         TARNCAM_PATH + " " + args + " 2>&1",
                                     &status);
        if (out) *out = text;
        // A tarncam killed by a signal gives -1, which matches no expected status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // simSlots leaves the simulator unthrottled by default.
    tarn::sim::Simulator sim_{tarn::test::simSlots({{.slot = 0, .serial = kSerial}})};
    tarn::test::TempDir dir_;
};

// A missing file reads as an empty string, which the size checks after it then reject.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Closes the TIFF when the Tiff goes out of scope, including when an ASSERT returns early.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

std::string text(TIFF* t, uint32_t tag) {
    char* s = nullptr;
    // An absent tag or a null string gives an empty string, so a check reports a mismatch rather
    // than dereferencing null.
    return TIFFGetField(t, tag, &s) && s ? std::string(s) : std::string();
}

// The value of a counted array tag, or empty.
template <typename T>
std::vector<T> counted(TIFF* t, uint32_t tag) {
    uint16_t n = 0;
    T* v = nullptr;
    // libtiff returns a count and a pointer; the values are copied out so the comparison is
    // between vectors.
    if (!TIFFGetField(t, tag, &n, &v) || !v) return {};
    return std::vector<T>(v, v + n);
}

bool present(const char* program) {
    // Exit status 0 from `command -v` means the program is on PATH; the dcraw and raw-identify
    // checks are skipped where it is not.
    return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
}

TEST_F(TarncamStills, DngHoldsTheRawFrameAndDescribesIt) {
    // width and height are the delivered size: --transpose turns 640 x 480 into 480 x 640, and
    // --decimation 2 halves both to 320 x 240. The cfa entries use the CFA colour codes 0 red, 1
    // green, 2 blue, so {0,1,1,2} is RGGB. Blue-first with transpose gives {2,1,1,0}.
    const struct {
        const char* options;
        uint32_t width, height;  // as delivered
        std::vector<uint8_t> cfa;
        const char* dcrawPattern;
        const char* description;
    } cases[] = {
        {"", 640, 480, {0, 1, 1, 2}, "RG/GB", "x=0 y=600 decimation=1"},
        {" --blue-first --transpose", 480, 640, {2, 1, 1, 0}, "BG/GR", "x=0 y=600 decimation=1"},
        {" --decimation 2", 320, 240, {0, 1, 1, 2}, "RG/GB", "x=0 y=600 decimation=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::string out;
        ASSERT_EQ(tarncam("grab -o f.raw" + kWindow + c.options), 0);
        ASSERT_EQ(tarncam("grab -o f.DNG" + kWindow + c.options, &out), 0) << out;
        const std::string raw = bytesOf(file("f.raw"));
        // The raw file is one byte per pixel with no header; for example, 640 x 480 is 307200
        // bytes.
        ASSERT_EQ(raw.size(), size_t(c.width) * c.height);

        Tiff t(TIFFOpen(file("f.DNG").c_str(), "r"));
        ASSERT_TRUE(t);
        uint32_t w = 0, h = 0, white = 0;
        uint16_t bits = 0, photometric = 0, orientation = 0, *repeat = nullptr;
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_BITSPERSAMPLE, &bits));
        EXPECT_EQ(bits, 8);
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric));
        EXPECT_EQ(photometric, PHOTOMETRIC_CFA);
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_ORIENTATION, &orientation));
        EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_CFAREPEATPATTERNDIM, &repeat));
        EXPECT_EQ(repeat[0], 2);
        EXPECT_EQ(repeat[1], 2);
        EXPECT_EQ(counted<uint8_t>(t.get(), TIFFTAG_CFAPATTERN), c.cfa);
        EXPECT_EQ(counted<float>(t.get(), TIFFTAG_BLACKLEVEL), std::vector<float>{0.0f});
        uint16_t n = 0;
        uint32_t* whites = nullptr;
        // WhiteLevel is read as a count plus an array and must hold exactly one value; 255 is the
        // top of 8 bits.
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_WHITELEVEL, &n, &whites) && n == 1);
        white = whites[0];
        EXPECT_EQ(white, 255u);
        EXPECT_EQ(text(t.get(), TIFFTAG_MAKE), "ORVEL");
        EXPECT_EQ(text(t.get(), TIFFTAG_UNIQUECAMERAMODEL), std::string("ORVEL ZAD ") + kSerial);
        EXPECT_EQ(text(t.get(), TIFFTAG_CAMERASERIALNUMBER), kSerial);
        const std::string description = text(t.get(), TIFFTAG_IMAGEDESCRIPTION);
        // rfind at position 0 tests that the description starts with this text.
        EXPECT_EQ(description.rfind("exposure=700 gain=10,20,30 ", 0), 0u) << description;
        EXPECT_NE(description.find(c.description), std::string::npos) << description;
        // 19 characters is the length of the TIFF DateTime form "YYYY:MM:DD HH:MM:SS".
        EXPECT_EQ(text(t.get(), TIFFTAG_DATETIME).size(), 19u);

        // The mosaic, byte for byte.
        std::string mosaic(raw.size(), '\0');
        // Row y goes to offset y * width. Bounding the loop by both heights keeps a wrong height
        // in the DNG from writing past the buffer.
        for (uint32_t y = 0; y < h && y < c.height; ++y)
            ASSERT_EQ(TIFFReadScanline(t.get(), mosaic.data() + size_t(y) * c.width, y, 0), 1);
        EXPECT_TRUE(mosaic == raw) << "the DNG's mosaic differs from the raw frame";

        // For example "640 x 480", the form raw-identify prints.
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        if (present("dcraw")) {
            const std::string info = run("dcraw -i -v " + quoted(file("f.DNG")) + " 2>&1");
            unsigned fw = 0, fh = 0;
            // dcraw reports the frame size on a "Full size:" line, which sscanf then parses.
            const size_t at = info.find("Full size:");
            ASSERT_NE(at, std::string::npos) << info;
            EXPECT_EQ(std::sscanf(info.c_str() + at, "Full size: %u x %u", &fw, &fh), 2);
            EXPECT_EQ(fw, c.width);
            EXPECT_EQ(fh, c.height);
            EXPECT_NE(info.find(std::string("Filter pattern: ") + c.dcrawPattern), std::string::npos) << info;
            // This message would mean the image data ends before its tags say it should.
            EXPECT_EQ(info.find("Unexpected end of file"), std::string::npos) << info;
        }
        if (present("raw-identify")) {
            const std::string info = run("raw-identify -v " + quoted(file("f.DNG")) + " 2>&1");
            EXPECT_NE(info.find(size), std::string::npos) << info;
            // raw-identify spells the pattern out in four letters; the first CFA code tells RGGB
            // from BGGR.
            EXPECT_NE(info.find(std::string("Filter pattern: ") + (c.cfa[0] == 0 ? "RGGB" : "BGGR")), std::string::npos)
                << info;
            EXPECT_NE(info.find(std::string("UniqueCameraModel: =ORVEL ZAD ") + kSerial), std::string::npos) << info;
            EXPECT_EQ(info.find("Unexpected end of file"), std::string::npos) << info;
        }
    }
}

// The 16-bit picture of a still scene holds the 8-bit picture times 257:
// the colours in their places and upright, none rounded.
TEST_F(TarncamStills, SixteenBitAverageHoldsThePictureScaled) {
    // Each pass grabs an 8-bit BMP and a 3-frame averaged TIFF with the same options, then
    // compares them pixel by pixel.
    for (const char* options : {"", " --transpose"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(tarncam(std::string("grab -o f.bmp") + kWindow + options), 0);
        std::string out;
        ASSERT_EQ(tarncam(std::string("grab --average 3 -o f.tiff") + kWindow + options, &out), 0) << out;
        EXPECT_NE(out.find("average of 3 frames"), std::string::npos) << out;
        const std::string bmp = bytesOf(file("f.bmp"));
        // 54 bytes is the BMP file header plus its info header. The width sits at offset 18 and
        // the height at 22, as 32-bit integers copied in host byte order.
        ASSERT_GT(bmp.size(), 54u);
        int32_t bw = 0, bh = 0;
        std::memcpy(&bw, bmp.data() + 18, 4);
        std::memcpy(&bh, bmp.data() + 22, 4);
        // With width a multiple of 4, each row's 3 * width bytes already end on a 4-byte boundary.
        // Row r therefore starts at 54 + r * width * 3.
        ASSERT_TRUE(bh > 0 && bw % 4 == 0);  // bottom-up rows, no padding

        Tiff t(TIFFOpen(file("f.tiff").c_str(), "r"));
        ASSERT_TRUE(t);
        uint32_t w = 0, h = 0;
        uint16_t bits = 0, samples = 0, photometric = 0;
        TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        ASSERT_EQ(int(w), bw);
        ASSERT_EQ(int(h), bh);
        ASSERT_EQ(bits, 16);
        ASSERT_EQ(samples, 3);
        ASSERT_EQ(photometric, PHOTOMETRIC_RGB);
        std::vector<uint16_t> row(size_t(w) * 3);
        size_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
            ASSERT_EQ(TIFFReadScanline(t.get(), row.data(), y, 0), 1);
            // TIFF rows run top-down and BMP rows bottom-up, so TIFF row y is BMP row h - 1 - y.
            const auto* bgr = reinterpret_cast<const uint8_t*>(bmp.data() + 54 + size_t(h - 1 - y) * w * 3);
            // The BMP holds B, G, R and the TIFF R, G, B, so channel ch maps to 2 - ch. An exact
            // scale by 257 maps 255 to 65535 and 128 to 32896; any rounding in the average would
            // break the equality.
            for (uint32_t x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch) wrong += row[3 * x + ch] != bgr[3 * x + 2 - ch] * 257;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Refused options exit with 2 and failed writes with 1. The folder "gone" does not exist, so those
// writes cannot open their files.
TEST_F(TarncamStills, RefusedOptionsAndFailedWrites) {
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"grab --average 0 -o f.tif", 2, "--average takes 1 .. 257 frames"},
        {"grab --average 258 -o f.tif", 2, "bad value for --average: 258"},
        {"grab --average 2 -o f.bmp", 2, "must end in .tif or .tiff"},
        {"grab --external -o f.tif", 2, "--external takes raw frames only"},
        {"grab -o gone/f.dng --width 64 --height 48", 1, "cannot write gone/f.dng"},
        {"grab -o gone/f.tif --width 64 --height 48", 1, "cannot write gone/f.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(tarncam(c.args, &out), c.status) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // No case leaves a file behind, not even a partial one from the failed writes.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

}  // namespace
