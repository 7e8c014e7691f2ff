// Image files: the extension table, every writable format written and read
// back by ImageMagick's own tools, multi-image files, errors and resolution.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/codec/picture_codec.h"
#include "picture_test_support.h"

namespace tarn::app {
namespace {

using test::rgbAt;
using test::TempDir;
using test::tool;

// Each case pairs a path with the code formatFromPath must return. Spellings of one format share a
// code (jpg and jpeg, tif and tiff, wmf and emf, jp2 and j2k, jpc and j2c, pnm, pgm and ppm).
// Unknown or absent extensions give 0. Only the text after the last dot counts, in any case:
// "a.tar.png" is PNG, "a.png.bak" is not, and a dot inside a folder name ("dir.d/file") or an
// empty extension ("a.") gives 0. A bare ".png" file name still counts.
TEST(PictureCodec, FormatComesFromTheLowerCasedTextAfterTheLastDot) {
    const struct {
        const char* path;
        int code;
    } cases[] = {
        {"a.bmp", 1},      {"a.gif", 2},     {"photo.JPG", 3}, {"a.jpeg", 3},  {"a.png", 4},     {"a.ico", 5},
        {"a.tif", 6},      {"a.TIFF", 6},    {"a.tga", 7},     {"a.pcx", 8},   {"a.wbmp", 9},    {"a.wmf", 10},
        {"a.emf", 10},     {"a.jp2", 11},    {"a.j2k", 11},    {"a.jpc", 12},  {"a.j2c", 12},    {"a.pgx", 13},
        {"a.pnm", 14},     {"a.pgm", 14},    {"a.ppm", 14},    {"a.ras", 15},  {"a.xyz", 0},     {"noextension", 0},
        {"dir.d/file", 0}, {"a.tar.png", 4}, {"a.", 0},        {"/x/.png", 4}, {"a.png.bak", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureCodec::formatFromPath(c.path), c.code) << c.path;
}

// 8 x 4 with eight colours, opaque: every palette format can hold it exactly.
Picture colourPicture() {
    // Eight distinct colours, so palette formats with few entries can still hold the picture
    // without loss.
    static const int colours[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},     {0, 0, 255},
                                      {255, 255, 0}, {0, 255, 255}, {255, 255, 255}, {128, 64, 32}};
    Picture p(8, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // (x + y) % 8 lays the colours out in diagonal bands, so each row holds all eight and
            // each row starts one colour later than the row above.
            const int* c = colours[(x + y) % 8];
            std::uint8_t* d = p.row(y) + x * 3;
            // Byte 0 of each pixel takes the table entry's last value, byte 2 its first; the table
            // entry is written into the row in reverse.
            d[0] = std::uint8_t(c[2]);
            d[1] = std::uint8_t(c[1]);
            d[2] = std::uint8_t(c[0]);
        }
    return p;
}

Picture greyPicture() {
    // An 8-bit single-channel picture: the largest value is 7 * 30 + 3 * 5 = 225, so no value
    // wraps.
    Picture p(8, 4, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) p.row(y)[x] = std::uint8_t(x * 30 + y * 5);
    return p;
}

Picture blackWhitePicture() {
    Picture p(8, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 24; ++x) p.row(y)[x] = ((x / 3 + y) % 3 == 0) ? 255 : 0;
    return p;
}

// A binary PPM of the picture's colours: the reference `compare` reads.
void writePpm(const Picture& p, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // A P6 header gives width, height and the maximum sample value, then raw RGB bytes row by row
    // with no padding.
    out << "P6\n" << p.width() << " " << p.height() << "\n255\n";
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            // Colours go through pixelAt, so the reference holds the colours as the codec
            // interprets the buffer, whatever byte order the rows use.
            const Rgba c = p.pixelAt(x, y);
            const char px[3] = {char(c.red), char(c.green), char(c.blue)};
            out.write(px, 3);
        }
}

// Walks a's size and reads b at the same coordinates, so b must be at least as large. Only red,
// green and blue are compared; alpha is ignored.
int maxDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgba p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
        }
    return worst;
}

TEST(PictureCodec, EveryWritableFormatIsReadBackByImageMagick) {
    enum Kind { Colour, Grey, BlackWhite };
    const struct {
        const char* ext;
        const char* magick;  // what identify reports
        Kind kind;
        bool lossless;
    } cases[] = {
        {"bmp", "BMP", Colour, true},    {"gif", "GIF", Colour, true},       {"jpg", "JPEG", Colour, false},
        {"jpeg", "JPEG", Colour, false}, {"png", "PNG", Colour, true},       {"ico", "ICO", Colour, true},
        {"tif", "TIFF", Colour, true},   {"tiff", "TIFF", Colour, true},     {"tga", "TGA", Colour, true},
        {"pcx", "PCX", Colour, true},    {"wbmp", "WBMP", BlackWhite, true}, {"jp2", "JP2", Colour, true},
        {"j2k", "JP2", Colour, true},    {"jpc", "JP2", Colour, true},       {"j2c", "JP2", Colour, true},
        {"pgx", "PGX", Grey, true},      {"pnm", "PPM", Colour, true},       {"pgm", "PGM", Grey, true},
        {"ppm", "PPM", Colour, true},    {"ras", "SUN", Colour, true},       {"bmp", "BMP", Grey, true},
        {"png", "PNG", Grey, true},      {"jpg", "JPEG", Grey, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext + std::string(c.kind == Grey ? " grey" : ""));
        const Picture p = c.kind == Colour ? colourPicture() : c.kind == Grey ? greyPicture() : blackWhitePicture();
        // Grey cases get a "_grey" suffix so they do not overwrite the colour file with the same
        // extension.
        const std::string file = dir.file(std::string("out") + (c.kind == Grey ? "_grey." : ".") + c.ext);
        const std::string ref = file + ".ref.ppm";
        std::string error;
        ASSERT_TRUE(PictureCodec::save(p, file, PictureCodec::formatFromPath(file), error)) << error;
        // `head -1` keeps only the first line identify prints, so a file that holds more than one
        // image is judged by its first.
        EXPECT_EQ(tool("identify -format '%m %w %h\\n' '" + file + "' | head -1"), std::string(c.magick) + " 8 4");
        Picture back;
        ASSERT_TRUE(PictureCodec::load(file, PictureCodec::formatFromPath(file), back, error)) << error;
        ASSERT_EQ(back.width(), 8);
        ASSERT_EQ(back.height(), 4);
        // Lossless files are checked twice. ImageMagick's compare must count zero differing pixels
        // against the PPM reference, and our own reader must return the exact colours.
        if (c.lossless) {
            writePpm(p, ref);
            // compare prints its metric on stderr, hence 2>&1; `null:` throws away the difference
            // image it would otherwise write.
            EXPECT_EQ(tool("(compare -metric AE '" + file + "' '" + ref + "' null: 2>&1)"), "0");
            EXPECT_EQ(maxDifference(p, back), 0);
        } else {
            // JPEG is lossy, so only a bound is kept: no channel of any pixel may be off by 48 or
            // more.
            EXPECT_LT(maxDifference(p, back), 48);
        }
    }
}

TEST(PictureCodec, MultiImageFilesCountAndReadEachImage) {
    TempDir dir;
    const std::string file = dir.file("pages.tif");
    // ImageMagick writes three 4 x 3 frames into one TIFF: red, then lime, then blue.
    ASSERT_EQ(std::system(("convert -size 4x3 xc:red xc:lime xc:blue '" + file + "'").c_str()), 0);
    EXPECT_EQ(PictureCodec::imageCount(file, PictureCodec::Tiff), 3);
    Picture p;
    std::string error;
    // The last argument picks the frame by index from 0, so 2 is the blue frame and 0 the red one.
    ASSERT_TRUE(PictureCodec::load(file, PictureCodec::Tiff, p, error, 2)) << error;
    EXPECT_EQ(rgbAt(p, 0, 0), (std::array<int, 3>{0, 0, 255}));
    ASSERT_TRUE(PictureCodec::load(file, PictureCodec::Tiff, p, error, 0)) << error;
    EXPECT_EQ(rgbAt(p, 3, 2), (std::array<int, 3>{255, 0, 0}));
    // A file that cannot be opened counts as holding no images, not as an error.
    EXPECT_EQ(PictureCodec::imageCount(dir.file("missing.tif"), PictureCodec::Tiff), 0);
}

TEST(PictureCodec, FailuresCarryTheLibrarysText) {
    TempDir dir;
    Picture p;
    std::string error;
    EXPECT_FALSE(PictureCodec::load(dir.file("missing.png"), PictureCodec::Png, p, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
    // A failed load leaves the target picture invalid, not holding stale or partial pixels.
    EXPECT_FALSE(p.isValid());

    const std::string junk = dir.file("junk.png");
    std::ofstream(junk) << "this is not a picture";
    error.clear();
    EXPECT_FALSE(PictureCodec::load(junk, PictureCodec::Png, p, error));
    EXPECT_FALSE(error.empty());

    // A real PNG named .jpg is read as the PNG its first bytes announce.
    const std::string png = dir.file("real.png");
    ASSERT_TRUE(PictureCodec::save(colourPicture(), png, PictureCodec::Png, error));
    std::filesystem::copy_file(png, dir.file("named.jpg"));
    // The format passed says JPEG, but the bytes are PNG. The load succeeds and returns the PNG's
    // pixels, so the file's content decides the decoder.
    EXPECT_TRUE(PictureCodec::load(dir.file("named.jpg"), PictureCodec::Jpeg, p, error)) << error;
    EXPECT_TRUE(p.sameContent(colourPicture()));

    // Read-only formats and unwritable places fail with a message, and an
    // existing file is left alone when encoding fails.
    const std::string keep = dir.file("keep.wmf");
    std::ofstream(keep) << "old";
    error.clear();
    // WMF can be read but not written, so save fails; the pre-existing file must still hold "old"
    // afterwards.
    EXPECT_FALSE(PictureCodec::save(colourPicture(), keep, PictureCodec::Wmf, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(tool("cat '" + keep + "'"), "old");
    error.clear();
    // A path whose folder does not exist fails, and the message names the file.
    EXPECT_FALSE(PictureCodec::save(colourPicture(), dir.file("no/such/dir.bmp"), PictureCodec::Bmp, error));
    EXPECT_NE(error.find("dir.bmp"), std::string::npos) << error;
}

// The colour picture as a JPEG whose frame header declares another size.
std::string jpegDeclaring(std::uint16_t width, std::uint16_t height) {
    std::string bytes, error;
    EXPECT_TRUE(PictureCodec::encode(colourPicture(), PictureCodec::Jpeg, bytes, error)) << error;
    // Looks for a baseline (FF C0) frame marker first, then a progressive (FF C2) one.
    std::size_t sof = bytes.find("\xff\xc0", 0, 2);
    if (sof == std::string::npos) sof = bytes.find("\xff\xc2", 0, 2);
    EXPECT_NE(sof, std::string::npos);
    // With no frame marker, the unpatched bytes are returned; the EXPECT above has already failed
    // the test.
    if (sof == std::string::npos) return bytes;
    // Marker, length, precision, then height and width.
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width);
    return bytes;
}

std::uint32_t crc32(const char* p, std::size_t n) {
    // Bitwise CRC-32 with the reflected polynomial PNG chunk checksums use: start from all ones,
    // and invert the result.
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= std::uint8_t(p[i]);
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only on a set bit, with no branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void putBig32(std::string& b, std::size_t at, std::uint32_t v) {
    // Big-endian: byte at + 0 gets bits 24 to 31 and byte at + 3 gets bits 0 to 7.
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}

// The same as a PNG, its header's checksum made good again.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
    std::string bytes, error;
    EXPECT_TRUE(PictureCodec::encode(colourPicture(), PictureCodec::Png, bytes, error)) << error;
    // After the 8-byte PNG signature and the 4-byte chunk length, the IHDR type sits at offset 12
    // and its data at 16: width at 16, height at 20.
    EXPECT_EQ(bytes.compare(12, 4, "IHDR"), 0);
    putBig32(bytes, 16, width);
    putBig32(bytes, 20, height);
    // The checksum covers the type and the 13 data bytes, 4 + 13 = 17 bytes from offset 12, and is
    // stored right after them at 16 + 13 = 29.
    putBig32(bytes, 29, crc32(bytes.data() + 12, 17));
    return bytes;
}

std::string writeFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    // Binary mode so the bytes reach the file unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A few hundred bytes that declare gigapixels: every reader refuses them
// from the header, before the memory is taken, and names the file and size.
TEST(PictureCodec, DeclaredSizesOverTheLimitAreRefusedBeforeTheMemoryIsTaken) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        const char* size;
    } cases[] = {
        {"hostile.jpg", jpegDeclaring(32800, 65282), "32800 x 65282"},
        {"hostile.png", pngDeclaring(60000, 60000), "60000 x 60000"},
        // Through the imaging library's coders.
        {"hostile.ppm", "P6\n30000 30000\n255\n" + std::string(64, '\x80'), "30000 x 30000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(dir, c.name, c.bytes);
        Picture p;
        std::string error;
        EXPECT_FALSE(PictureCodec::load(path, PictureCodec::formatFromPath(path), p, error));
        EXPECT_FALSE(p.isValid());
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.size), std::string::npos) << error;
        error.clear();
        // The in-memory path has no file name to report, so only the declared size is checked in
        // its message.
        EXPECT_FALSE(PictureCodec::decode(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                          PictureCodec::formatFromPath(path), p, error));
        EXPECT_NE(error.find(c.size), std::string::npos) << error;
    }
}

// The limit is the pixel count: a picture of exactly that many loads, one
// row more is refused, in both fast decoders and in the library's path.
TEST(PictureCodec, ThePixelLimitCountsPixels) {
    TempDir dir;
    std::string error;
    // jpegDeclaring and pngDeclaring are given the picture's real size of 8 x 4, so their files
    // stay well formed and go through the same header-patching path as the oversized ones.
    const std::string files[] = {
        writeFile(dir, "p.jpg", jpegDeclaring(8, 4)),
        writeFile(dir, "p.png", pngDeclaring(8, 4)),
        dir.file("p.tif"),
    };
    ASSERT_TRUE(PictureCodec::save(colourPicture(), files[2], PictureCodec::Tiff, error)) << error;
    // The pixel limit is global to the codec, so it is saved here and put back after the loop for
    // later tests.
    const std::uint64_t before = PictureCodec::pixelLimit();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Picture p;
        // 8 x 4 = 32 pixels: a limit of 32 admits the picture and 31 refuses it, which shows the
        // limit is compared with width times height. The limit is set again on each pass because
        // the previous pass left it at 31.
        PictureCodec::setPixelLimit(32);
        EXPECT_TRUE(PictureCodec::load(file, PictureCodec::formatFromPath(file), p, error)) << error;
        EXPECT_EQ(p.width() * p.height(), 32);
        PictureCodec::setPixelLimit(31);
        EXPECT_FALSE(PictureCodec::load(file, PictureCodec::formatFromPath(file), p, error));
        EXPECT_NE(error.find("8 x 4"), std::string::npos) << error;
    }
    PictureCodec::setPixelLimit(before);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARN_SANITIZED 1
#endif
#endif

// A picture within the limit that the memory left cannot hold: the read
// fails with a text and the program goes on (in a child whose address space
// is capped; a sanitizer's own reservations do not fit such a cap).
TEST(PictureCodec, MemoryTheSystemRefusesEndsTheReadNotTheProgram) {
#ifdef TARN_SANITIZED
    GTEST_SKIP() << "an address-space cap does not fit a sanitizer's reservations";
#else
    TempDir dir;
    // 16000 x 16000 at three bytes a pixel is 768,000,000 bytes, more than the child's 640 MiB
    // address-space cap.
    const std::string path = writeFile(dir, "large.jpg", jpegDeclaring(16000, 16000));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cap{std::size_t(640) << 20, std::size_t(640) << 20};
        // Exit code 3 means the cap could not be set, 1 means the load did not fail with a message
        // naming the file and memory, and 0 means it did.
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
        Picture p;
        std::string error;
        const bool read = PictureCodec::load(path, PictureCodec::Jpeg, p, error);
        const bool told = error.find(path) != std::string::npos && error.find("memory") != std::string::npos;
        // _exit ends the child without running the copied test framework's exit handlers or
        // flushing the parent's buffered output a second time.
        _exit(!read && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A signal here means the out-of-memory case crashed the process instead of returning an
    // error.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Reads the whole file as binary; a missing file gives an empty string.
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator yields names in no set order, so they are sorted before comparing with an
    // expected list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PictureCodec, SaveReplacesTheFileWholeAndAStoppedSaveLeavesItAsItWas) {
    TempDir dir;
    const std::string path = dir.file("p.png");
    std::ofstream(path) << "old";
    // A mode unlike the usual default, so that a save which keeps the existing file's permissions
    // can be told apart.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::vector<std::string> justTheFile{"p.png"};
    std::string error;

    CodecProgress stopped;
    // Stopped before the save begins: the save must fail with the codec's stop text, keep the old
    // contents, and leave no temporary file behind.
    stopped.stop();
    EXPECT_FALSE(PictureCodec::save(colourPicture(), path, PictureCodec::Png, error, &stopped));
    EXPECT_EQ(error, PictureCodec::kStoppedText);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(filesIn(dir.path()), justTheFile);

    // A folder that does not exist: the library's text, nothing written.
    EXPECT_FALSE(PictureCodec::save(colourPicture(), dir.file("none/p.png"), PictureCodec::Png, error));
    EXPECT_NE(error.find("unable to open image"), std::string::npos) << error;

    CodecProgress progress;
    ASSERT_TRUE(PictureCodec::save(colourPicture(), path, PictureCodec::Png, error, &progress)) << error;
    EXPECT_EQ(progress.percent(), 100);
    // Still only p.png: a successful replace leaves no extra file, and the stat below shows the
    // 0640 mode was kept.
    EXPECT_EQ(filesIn(dir.path()), justTheFile);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    Picture back;
    ASSERT_TRUE(PictureCodec::load(path, PictureCodec::Png, back, error)) << error;
    EXPECT_TRUE(back.sameContent(colourPicture()));

    // Through a symbolic link the file it names is replaced; the link stays.
    const std::string link = dir.file("link.png");
    std::filesystem::create_symlink(path, link);
    // Saving through the link replaces the file it points to: the link itself stays a link and the
    // target gets the grey picture.
    ASSERT_TRUE(PictureCodec::save(greyPicture(), link, PictureCodec::Png, error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_TRUE(PictureCodec::load(path, PictureCodec::Png, back, error)) << error;
    EXPECT_TRUE(back.sameContent(greyPicture()));
}

// A writable file in a folder where no new name can be made is written over
// in place. Root may write anywhere, so there the folder cannot be shut.
TEST(PictureCodec, AWritableFileInAClosedFolderIsStillSaved) {
    TempDir dir;
    const std::string folder = dir.file("shut");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/p.png";
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // 0555 on the folder forbids creating or renaming entries in it, while the file itself stays
    // writable at 0666.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    struct Reopen {
        std::string f;
        // Gives the folder write permission back on every exit from the test, including a skip or
        // a failed ASSERT, so the temporary folder can be removed.
        ~Reopen() { chmod(f.c_str(), 0755); }
    } reopen{folder};
    // A user who may still write into the 0555 folder cannot test the closed case, so the test is
    // skipped.
    if (access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write into any folder";

    std::string error;
    ASSERT_TRUE(PictureCodec::save(colourPicture(), path, PictureCodec::Png, error)) << error;
    Picture back;
    ASSERT_TRUE(PictureCodec::load(path, PictureCodec::Png, back, error)) << error;
    EXPECT_TRUE(back.sameContent(colourPicture()));
    // No temporary file is left in the folder; the existing file was written in place.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"p.png"});
    // A new file there still fails with the library's text.
    EXPECT_FALSE(PictureCodec::save(colourPicture(), folder + "/new.png", PictureCodec::Png, error));
    EXPECT_NE(error.find("unable to open image"), std::string::npos) << error;
}

TEST(PictureCodec, LoadReportsProgressAndHonoursAStop) {
    TempDir dir;
    // Each reader: the general one (TIFF) and the direct JPEG one.
    for (const char* name : {"p.tif", "p.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const int format = PictureCodec::formatFromPath(path);
        std::string error;
        ASSERT_TRUE(PictureCodec::save(colourPicture(), path, format, error)) << error;
        Picture out;
        CodecProgress progress;
        int count = 0;
        // The last argument receives the number of images in the file, 1 here. Progress must end
        // at 100 after a successful read.
        ASSERT_TRUE(PictureCodec::load(path, format, out, error, 0, &progress, &count)) << error;
        EXPECT_EQ(progress.percent(), 100);
        EXPECT_EQ(count, 1);
        CodecProgress stopped;
        stopped.stop();
        // A progress object stopped in advance makes the load fail with the stop text and leaves
        // the target invalid.
        EXPECT_FALSE(PictureCodec::load(path, format, out, error, 0, &stopped));
        EXPECT_EQ(error, PictureCodec::kStoppedText);
        EXPECT_FALSE(out.isValid());
    }
}

TEST(PictureCodec, ResolutionIsWrittenAndReadBack) {
    TempDir dir;
    Picture p = colourPicture();
    p.setResolution(300, 150);
    for (const char* ext : {"bmp", "png", "jpg", "tif"}) {
        SCOPED_TRACE(ext);
        const std::string file = dir.file(std::string("res.") + ext);
        std::string error;
        ASSERT_TRUE(PictureCodec::save(p, file, PictureCodec::formatFromPath(file), error)) << error;
        // With PixelsPerInch, identify converts formats that store pixels per metre, and rounding
        // absorbs the conversion: 300 dpi is stored as 11811 per metre, which reads back as
        // 299.9994.
        EXPECT_EQ(tool("identify -units PixelsPerInch -format '%[fx:round(resolution.x)] %[fx:round(resolution.y)]' '" +
                       file + "'"),
                  "300 150");
        Picture back;
        ASSERT_TRUE(PictureCodec::load(file, PictureCodec::formatFromPath(file), back, error)) << error;
        EXPECT_EQ(back.xDpi(), 300);
        EXPECT_EQ(back.yDpi(), 150);
    }
}

TEST(PictureCodec, CommonFilesDecodeToTheSamePixelsAsImageMagick) {
    // A picture with smooth and sharp parts so that JPEG's upsampling and
    // rounding show; PNG with alpha and a palette PNG take their own paths.
    Picture p(64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* d = p.row(y) + x * 3;
            // x * 4 reaches 252 and y * 5 reaches 235, so both gradients stay within a byte. Byte
            // 2 forms an 8 x 8 checkerboard of 0 and 255, giving the sharp edges.
            d[0] = std::uint8_t(x * 4);
            d[1] = std::uint8_t(y * 5);
            d[2] = std::uint8_t(((x / 8 + y / 8) % 2) * 255);
        }
    TempDir dir;
    std::string error;
    const std::string jpg = dir.file("c.jpg"), png = dir.file("c.png"), gif = dir.file("c.gif");
    ASSERT_TRUE(PictureCodec::save(p, jpg, PictureCodec::Jpeg, error)) << error;
    Picture alpha = p;
    alpha.setAlphaEnabled(true);
    // Alpha is set only on the diagonal, value y at column y; the other alpha bytes keep whatever
    // alpha enablement gave them.
    for (int y = 0; y < 48; ++y) alpha.alphaRow(y)[y] = std::uint8_t(y);
    ASSERT_TRUE(PictureCodec::save(alpha, png, PictureCodec::Png, error)) << error;
    ASSERT_EQ(std::system(
                  ("convert -size 5x2 xc:red -fill blue -draw 'point 1,1' -type Palette '" + dir.file("pal.png") + "'")
                      .c_str()),
              0);
    for (const std::string& file : {jpg, png, dir.file("pal.png")}) {
        SCOPED_TRACE(file);
        Picture ours;
        ASSERT_TRUE(PictureCodec::load(file, PictureCodec::formatFromPath(file), ours, error)) << error;
        const std::string ppm = file + ".ppm";
        // ImageMagick decodes each file itself and writes the colours as PPM without alpha;
        // reading that PPM back gives its pixels to compare with ours.
        ASSERT_EQ(std::system(("convert '" + file + "' -alpha off '" + ppm + "'").c_str()), 0);
        Picture theirs;
        ASSERT_TRUE(PictureCodec::load(ppm, PictureCodec::Pnm, theirs, error)) << error;
        // maxDifference walks ours and reads theirs at the same places, so the sizes are checked
        // first.
        ASSERT_EQ(ours.width(), theirs.width());
        EXPECT_EQ(maxDifference(ours, theirs), 0);
    }
    Picture back;
    ASSERT_TRUE(PictureCodec::load(png, PictureCodec::Png, back, error));
    ASSERT_TRUE(back.hasAlpha());
    // The diagonal alpha survives the PNG round trip: at (10, 10) it is 10 both in the alpha row
    // and in pixelAt.
    EXPECT_EQ(back.alphaRow(10)[10], 10);
    EXPECT_EQ(back.pixelAt(10, 10).alpha, 10);
    ASSERT_TRUE(PictureCodec::load(dir.file("pal.png"), PictureCodec::Png, back, error));
    // An indexed PNG loads as an 8-bit picture, not expanded to 24 bits.
    EXPECT_EQ(back.bitsPerPixel(), 8);
}

TEST(PictureCodec, DecodesABitmapBlockFromMemory) {
    // A 2 x 1 24-bit BMP, bottom-up, rows padded to four bytes.
    const std::uint8_t bmp[] = {
        'B', 'M', 62, 0,  0,    0,    0, 0, 0,    0,    54, 0, 0, 0,  // file header
        40,  0,   0,  0,  2,    0,    0, 0, 1,    0,    0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
        0,   0,   0,  0,  0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  // 3780 ppm
        10,  20,  30, 40, 50,   60,   0, 0};
    Picture p;
    std::string error;
    ASSERT_TRUE(PictureCodec::decode(bmp, sizeof bmp, PictureCodec::Bmp, p, error)) << error;
    // BMP stores each pixel's bytes blue first, so the data bytes 10, 20, 30 read back as red 30,
    // green 20, blue 10.
    EXPECT_EQ(rgbAt(p, 0, 0), (std::array<int, 3>{30, 20, 10}));
    EXPECT_EQ(rgbAt(p, 1, 0), (std::array<int, 3>{60, 50, 40}));
    // 3780 pixels per metre times 0.0254 metres per inch is about 96.01, read back as 96 dpi.
    EXPECT_EQ(p.xDpi(), 96);
    // Twenty bytes end inside the bitmap header, so decoding must fail, not read past the buffer.
    EXPECT_FALSE(PictureCodec::decode(bmp, 20, PictureCodec::Bmp, p, error));
}

}  // namespace
}  // namespace tarn::app
