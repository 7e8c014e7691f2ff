// The snapshot writer's file is the file of the scaled picture made in
// memory, piece by piece; sizes beyond the format are refused, and a stop
// midway leaves nothing behind (or the file that was there).
#include "imaging/bitmap/scaled_bmp_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "imaging/bitmap/bmp_file.h"
#include "imaging/kernels/nearest_scaler.h"
#include "support/temp_dir.h"

namespace tarn::imaging {
namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ScaledBmpWriter, WritesTheFileOfThePictureScaledInMemory) {
    tarn::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int32_t sw = 37, sh = 23;
    std::vector<uint8_t> src(std::size_t(sw) * sh * 3);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + i / 97);
    ScaledBmpWriter writer;
    // Same size, down, up, odd widths, and a row longer than one piece.
    const struct { int32_t w, h; } sizes[] = {{37, 23}, {10, 7}, {401, 300}, {1, 1}, {40000, 2}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> scaled(std::size_t(s.w) * s.h * 3);
        scaleNearest(src.data(), sw, sh, scaled.data(), s.w, s.h);
        const auto expected = BmpFile::encodePacked(BitmapInfoHeader::rgb24(uint32_t(s.w), uint32_t(s.h)), scaled);
        const std::string path = dir.file("snap.bmp");
        ASSERT_EQ(writer.write(path.c_str(), src.data(), sw, sh, s.w, s.h, {}), ScaledBmpWriter::Result::Ok);
        EXPECT_EQ(readFile(path), expected) << s.w << " x " << s.h;
    }
}

TEST(ScaledBmpWriter, RefusesSizesBeyondTheFormatAndStopsWithoutAFile) {
    EXPECT_TRUE(ScaledBmpWriter::fits(2048, 1536));
    EXPECT_TRUE(ScaledBmpWriter::fits(37000, 37000));  // 4.1e9 bytes, just under 4 GiB
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{0, 10},
                               {10, -1},
                               {70000, 70000},
                               {100000, 100000},
                               {INT32_MAX, INT32_MAX},
                               {INT32_MAX, 1},
                               {int64_t(INT32_MAX) + 1, 1}})
        EXPECT_FALSE(ScaledBmpWriter::fits(w, h)) << w << " x " << h;

    tarn::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> src(4 * 4 * 3, 100);
    ScaledBmpWriter writer;
    const std::string path = dir.file("huge.bmp");
    EXPECT_EQ(writer.write(path.c_str(), src.data(), 4, 4, 100000, 100000, {}), ScaledBmpWriter::Result::TooLarge);
    EXPECT_FALSE(std::filesystem::exists(path));
    int pieces = 0;
    EXPECT_EQ(writer.write(path.c_str(), src.data(), 4, 4, 30000, 30000, [&] { return ++pieces > 3; }),
              ScaledBmpWriter::Result::Stopped);
    EXPECT_FALSE(std::filesystem::exists(path)) << "no half-written file";
    // A stop or a failure keeps the file that was there, and nothing else is left in the folder.
    { std::ofstream(path, std::ios::binary) << "old"; }
    pieces = 0;
    EXPECT_EQ(writer.write(path.c_str(), src.data(), 4, 4, 30000, 30000, [&] { return ++pieces > 3; }),
              ScaledBmpWriter::Result::Stopped);
    EXPECT_EQ(readFile(path), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(writer.write(dir.file("no/such/folder.bmp").c_str(), src.data(), 4, 4, 4, 4, {}),
              ScaledBmpWriter::Result::OpenFailed);
}

}  // namespace
}  // namespace tarn::imaging
