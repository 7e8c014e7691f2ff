/*
 * Tests the 24-bit BMP writer against exact bytes, file sizes, refused input, headers built from
 * capture settings and a reading by ImageMagick. encode builds the whole file in memory and write
 * puts the same bytes into a file, so one expected vector checks both paths. Pixel buffers are
 * handed over bottom row first, stride24(width) bytes per row, with the padding bytes included,
 * which is the layout a BMP with a positive height stores.
 */
#include "imaging/bitmap/bmp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "imaging/image_tool.h"
#include "support/temp_dir.h"

namespace tarn::imaging {
namespace {

// The whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 3x2 picture: stride 12 (9 pixel bytes and 3 of padding per row).
std::vector<uint8_t> smallPixels() {
    std::vector<uint8_t> p(24);
    // Bytes 0x10 to 0x27, each different, so a misplaced byte, padding included, shows in a
    // comparison.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(0x10 + i);
    return p;
}

TEST(BmpFile, StrideRoundsRowsUpToFourBytes) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {301, 904}, {401, 1204}, {640, 1920}, {2048, 6144},
    };
    for (auto [w, s] : cases) {
        // Three bytes per pixel rounded up to four: width 301 gives 903, rounded to 904; 401 gives
        // 1203, rounded to 1204.
        EXPECT_EQ(BmpFile::stride24(w), s) << w;
        EXPECT_EQ(BitmapInfoHeader::rgb24(w, 1).stride(), s) << w;
    }
}

TEST(BmpFile, WritesTheFileByteForByte) {
    tarn::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("small.bmp");
    const auto pixels = smallPixels();
    ASSERT_EQ(BmpFile::write(path.c_str(), BitmapInfoHeader::rgb24(3, 2), pixels), BmpFile::WriteResult::Ok);
    // Little-endian fields: file size 78 is the 14-byte file header, 40-byte info header and 24
    // pixel bytes; 54 is the offset of the pixels.
    std::vector<uint8_t> expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,         // file header
        40,  0,   0,  0, 3, 0, 0, 0, 2, 0, 0,  0, 1, 0, 24, 0,  // size, width, height, planes, bits
        0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0,  // compression, image size, resolutions
        0,   0,   0,  0, 0, 0, 0, 0,                            // colours used, important
    };
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(BmpFile::encode(BitmapInfoHeader::rgb24(3, 2), pixels), expected);

    // An existing file is replaced, not appended to or kept longer.
    ASSERT_EQ(BmpFile::write(path.c_str(), BitmapInfoHeader::rgb24(1, 1), pixels), BmpFile::WriteResult::Ok);
    // 58 is 54 plus one 4-byte row: only stride times height bytes of the 24-byte vector are
    // written, and the old 78-byte file is truncated.
    EXPECT_EQ(std::filesystem::file_size(path), 58u);
}

TEST(BmpFile, FileSizes) {
    const struct {
        uint32_t w, h;
        std::size_t size;
    } cases[] = {{640, 480, 921654}, {301, 200, 180854}, {401, 300, 361254}};
    for (const auto& c : cases) {
        // 640 x 480 is 1920 x 480 = 921600 pixel bytes plus 54 of headers, giving 921654.
        const std::vector<uint8_t> pixels(std::size_t(BmpFile::stride24(c.w)) * c.h, 0x5A);
        const auto file = BmpFile::encode(BitmapInfoHeader::rgb24(c.w, c.h), pixels);
        ASSERT_EQ(file.size(), c.size) << c.w << "x" << c.h;
        // Bytes 2 to 5 hold the file size, little-endian.
        EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24, int(c.size));
    }
}

TEST(BmpFile, RefusesWithoutCreatingAFile) {
    tarn::test::TempDir dir;
    const std::string path = dir.file("refused.bmp");
    // A 3x2 picture needs 12 x 2 = 24 bytes.
    const std::vector<uint8_t> pixels(23);  // one byte short of 3x2
    EXPECT_EQ(BmpFile::write(path.c_str(), BitmapInfoHeader::rgb24(3, 2), pixels), BmpFile::WriteResult::BadPicture);
    EXPECT_EQ(BmpFile::write(path.c_str(), BitmapInfoHeader::rgb24(0, 2), pixels), BmpFile::WriteResult::BadPicture);
    BitmapInfoHeader topDown = BitmapInfoHeader::rgb24(3, 2);
    // A negative height is refused like a zero width.
    topDown.height = -2;
    EXPECT_EQ(BmpFile::write(path.c_str(), topDown, smallPixels()), BmpFile::WriteResult::BadPicture);
    // None of the refused writes may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(BmpFile::encode(BitmapInfoHeader::rgb24(3, 2), pixels).empty());
    // A missing directory fails at opening, a different result from a refused picture.
    EXPECT_EQ(BmpFile::write(dir.file("no/such/dir.bmp").c_str(), BitmapInfoHeader::rgb24(3, 2), smallPixels()),
              BmpFile::WriteResult::OpenFailed);
}

TEST(BmpFile, HeaderFromCaptureSettings) {
    const struct {
        uint32_t w, h;
        uint8_t control;
        int32_t bw, bh;
    } cases[] = {
        {1280, 1024, 0x18, 640, 512},
        {1280, 1024, 0x18 | QN_CONTROL_ORIENTATION, 512, 640},
        {1001, 800, 0x10, 125, 100},
        {2048, 1536, 0x08, 512, 384},
        {640, 480, QN_CONTROL_FLIP | QN_CONTROL_FLASH, 640, 480},
    };
    // 1280x1024 becomes 640x512, and adding QN_CONTROL_ORIENTATION swaps that to 512x640; 1001x800
    // giving 125x100 shows the division rounds down.
    for (const auto& c : cases) {
        CapInfo cap{};
        cap.Width = c.w;
        cap.Height = c.h;
        cap.Control = c.control;
        const BitmapInfoHeader h = BitmapInfoHeader::forCapInfo(cap);
        EXPECT_EQ(h.width, c.bw) << c.w << "x" << c.h << " control " << int(c.control);
        EXPECT_EQ(h.height, c.bh);
        EXPECT_EQ(h.bitCount, 24);
        EXPECT_EQ(h.size, 40u);
    }
}

TEST(BmpFile, ImageMagickReadsTheFileUpright) {
    if (!test::haveTool("identify") || !test::haveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
    tarn::test::TempDir dir;
    const std::string path = dir.file("peer.bmp");
    // 5x3, stride 16: buffer row 0 is the bottom of the picture.
    const uint32_t w = 5, h = 3, s = BmpFile::stride24(w);
    std::vector<uint8_t> pixels(std::size_t(s) * h, 0);
    // Pixels are stored blue, green, red; row 0 of the buffer is the bottom of the picture, so row
    // 2 is the top.
    auto set = [&](uint32_t x, uint32_t row, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = &pixels[row * s + 3 * x];
        p[0] = b;
        p[1] = g;
        p[2] = r;
    };
    set(0, 2, 0, 0, 255);  // top left: red
    set(4, 0, 255, 0, 0);  // bottom right: blue
    set(4, 2, 0, 255, 0);  // top right: green
    ASSERT_EQ(BmpFile::write(path.c_str(), BitmapInfoHeader::rgb24(w, h), pixels), BmpFile::WriteResult::Ok);
    std::string out;
    ASSERT_TRUE(test::runTool("identify -format '%w %h %m %[channels]' " + path, out));
    EXPECT_EQ(out, "5 3 BMP3 srgb");  // BMP3: the 40-byte header version
    ASSERT_TRUE(test::runTool("convert " + path +
                                  " -format '%[pixel:p{0,0}] %[pixel:p{4,2}] %[pixel:p{4,0}] "
                                  "%[pixel:p{2,1}]' info:",
                              out));
    // ImageMagick counts y from the top: p{0,0} is buffer row 2 and p{4,2} buffer row 0, while
    // p{2,1} was never set and stays black.
    EXPECT_EQ(out, "srgb(255,0,0) srgb(0,0,255) srgb(0,255,0) srgb(0,0,0)");
}

}  // namespace
}  // namespace tarn::imaging
