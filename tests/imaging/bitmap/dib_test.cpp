/*
 * Tests CDib's loading, size and palette handling, and saving, using BMP byte images that BmpSpec
 * builds field by field. Each row of the load table is fed four ways: from memory or from a
 * temporary file, and into plain storage or into a section. The result must match that row's plain
 * or section expectation. A success must deliver pixels equal to the bytes at the pixel offset; a
 * failure must send exactly one message to the sink and leave the object empty. Further tests
 * cover derived image size and colour count, the layout of a saved file, the pixel-count limit on
 * sparse files, that a failed load clears an earlier picture, and round trips through ImageMagick
 * when it is installed.
 */
#include "imaging/bitmap/dib.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/bmp_file.h"
#include "imaging/image_tool.h"
#include "support/temp_dir.h"

namespace tarn::imaging {
namespace {

// Writes v little-endian, with byte i holding bits 8i to 8i+7, so 70 at offset 10 becomes 46 00 00
// 00 in hex. There is no bounds check, so at+3 must lie inside b.
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// The two-byte form of put32, also low byte first.
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A BMP built field by field; defaults give a valid 4x3 24-bit picture.
struct BmpSpec {
    // These are the first two bytes of the file header; the "type not BM" case changes the first
    // one.
    char type[2] = {'B', 'M'};
    int32_t width = 4;
    int32_t height = 3;
    uint16_t bits = 24;
    uint32_t headerSize = 40;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
    uint32_t tableEntries = 0;
    // When unset, the offset is 54 + 4 * tableEntries: the 14-byte file header, a 40-byte info
    // header, then the colour table.
    std::optional<uint32_t> offBits;        // default: right after the table
    // Overriding this lets a header claim more rows than the bytes that follow, which many refusal
    // cases rely on.
    std::optional<std::size_t> pixelBytes;  // default: stride x |height|
    std::size_t cut = 0;                    // bytes dropped from the end

    // The buffer is always laid out as 54 header bytes, then the table, then the pixels.
    // headerSize and offBits change only what the header claims, never where the table and pixels
    // actually sit.
    std::vector<uint8_t> bytes() const {
        const std::size_t table = 4u * tableEntries;
        // Rows are padded to whole 32-bit words, and a negative width counts as 0. For the default
        // 24 bits x 4 pixels: (96 + 31) / 32 * 4 = 12 bytes per row.
        const uint64_t stride = (uint64_t(bits) * uint64_t(std::max(width, 0)) + 31) / 32 * 4;
        // llabs lets a negative (top-down) height still count as that many rows. The default 12 x
        // 3 gives 36 bytes, the value many cases pass as pixelBytes.
        const std::size_t pixels = pixelBytes.value_or(std::size_t(stride * uint64_t(std::llabs(int64_t(height)))));
        std::vector<uint8_t> b(54 + table + pixels);
        b[0] = uint8_t(type[0]);
        b[1] = uint8_t(type[1]);
        // The size field holds the length before cut, so truncated cases still claim the full
        // file.
        put32(b, 2, uint32_t(b.size()));
        put32(b, 10, offBits.value_or(uint32_t(54 + table)));
        put32(b, 14, headerSize);
        put32(b, 18, uint32_t(width));
        put32(b, 22, uint32_t(height));
        // The planes field is always 1. The bytes never written (6 to 9, 38 to 45 and 50 to 53)
        // stay zero from the vector's initialisation.
        put16(b, 26, 1);
        put16(b, 28, bits);
        put32(b, 30, compression);
        put32(b, 34, sizeImage);
        put32(b, 46, clrUsed);
        // Entry i is blue i, green 2i, red 3i, and its fourth byte stays 0; entry 5 therefore
        // holds blue 5, green 10, red 15. The uint8_t casts wrap for large i.
        for (std::size_t i = 0; i < tableEntries; ++i) {
            b[54 + 4 * i] = uint8_t(i);          // blue
            b[54 + 4 * i + 1] = uint8_t(2 * i);  // green
            b[54 + 4 * i + 2] = uint8_t(3 * i);  // red
        }
        // Pixel byte i is i * 7 mod 256, so the bytes vary along the buffer and a copy taken from
        // the wrong offset fails the comparison in the load test.
        for (std::size_t i = 54 + table; i < b.size(); ++i) b[i] = uint8_t(i * 7);
        // The min keeps a cut longer than the file from underflowing; the result is just an empty
        // vector.
        b.resize(b.size() - std::min(cut, b.size()));
        return b;
    }
};

// A deleter that lets unique_ptr close the file when it leaves scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The same bytes through an open file, as the overlay reads them.
std::unique_ptr<std::FILE, FileCloser> asFile(const std::vector<uint8_t>& bytes) {
    // tmpfile returns null on failure; that null is returned as is, and the caller's ASSERT_TRUE
    // catches it.
    std::unique_ptr<std::FILE, FileCloser> f(std::tmpfile());
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f.get());
        // Rewinding after the write makes the reader start at byte 0 rather than at the end.
        std::rewind(f.get());
    }
    return f;
}

enum Expect { Ok, Fails };

// Plain and section loads get separate expectations because some inputs are accepted by one and
// refused by the other.
struct LoadCase {
    const char* name;
    BmpSpec spec;
    Expect plain;    // loadFromFile / loadFromMemory
    Expect section;  // loadIntoSection
};

std::vector<LoadCase> loadCases() {
    std::vector<LoadCase> c;
    // Each case starts from the valid default and applies only its change, so a row differs from
    // the good 4x3 24-bit file in just the fields it sets.
    auto add = [&](const char* name, auto change, Expect plain, Expect section) {
        BmpSpec s;
        change(s);
        c.push_back({name, s, plain, section});
    };
    add(
        "24-bit", [](BmpSpec&) {}, Ok, Ok);
    add(
        "8-bit with full table",
        [](BmpSpec& s) {
            s.bits = 8;
            s.tableEntries = 256;
        },
        Ok, Ok);
    add(
        "1-bit",
        [](BmpSpec& s) {
            s.bits = 1;
            s.tableEntries = 2;
        },
        Ok, Ok);
    add(
        "top-down rows", [](BmpSpec& s) { s.height = -3; }, Ok, Ok);
    add(
        "gap before the pixels",
        [](BmpSpec& s) {
            // With no table, the default offset is 54, so 60 leaves a 6-byte gap. 6 + 36 then
            // keeps a full 36 bytes of rows after the gap.
            s.offBits = 60;
            s.pixelBytes = 6 + 36;
        },
        Ok, Ok);
    add(
        "size field larger than the rows",
        [](BmpSpec& s) {
            // The size field claims 40 bytes while 3 rows of 12 need only 36; 40 bytes are
            // actually present, so either reading stays in bounds.
            s.sizeImage = 40;
            s.pixelBytes = 40;
        },
        Ok, Ok);
    // Only section loads check the type bytes; plain loads accept 'XM'.
    add(
        "type not BM", [](BmpSpec& s) { s.type[0] = 'X'; }, Ok, Fails);
    add(
        "run-length compressed",
        [](BmpSpec& s) {
            s.bits = 8;
            s.tableEntries = 256;
            // Run-length compression is accepted by plain loads and refused by section loads.
            s.compression = 1;
            s.sizeImage = 8;
            s.pixelBytes = 8;
        },
        Ok, Fails);
    add(
        "header size 108", [](BmpSpec& s) { s.headerSize = 108; }, Fails, Fails);
    add(
        "header size 12", [](BmpSpec& s) { s.headerSize = 12; }, Fails, Fails);
    // The default file is 54 + 36 = 90 bytes, so cutting 1000 leaves nothing.
    add(
        "empty input", [](BmpSpec& s) { s.cut = 1000; }, Fails, Fails);
    // 90 - 76 leaves 14 bytes, the file header alone.
    add(
        "file header only", [](BmpSpec& s) { s.cut = 36 + 40; }, Fails, Fails);
    // 90 - 56 leaves 34 bytes: the file header and half of the 40-byte info header.
    add(
        "info header cut", [](BmpSpec& s) { s.cut = 36 + 20; }, Fails, Fails);
    // 89 bytes remain, one short of the 36 pixel bytes the header implies.
    add(
        "one pixel byte short", [](BmpSpec& s) { s.cut = 1; }, Fails, Fails);
    // Offset 20 points into the 54-byte header.
    add(
        "pixel offset inside the header", [](BmpSpec& s) { s.offBits = 20; }, Fails, Fails);
    add(
        "pixel offset below 14", [](BmpSpec& s) { s.offBits = 3; }, Fails, Fails);
    // This offset lies far past the end of a 90-byte input.
    add(
        "pixel offset 4 GiB", [](BmpSpec& s) { s.offBits = 0xFFFFFFF0u; }, Fails, Fails);
    add(
        "size field 4 GiB", [](BmpSpec& s) { s.sizeImage = 0xFFFFFFFFu; }, Fails, Fails);
    // 35 is one byte less than the 36 bytes that 3 rows of 12 need.
    add(
        "size field short of the rows", [](BmpSpec& s) { s.sizeImage = 35; }, Fails, Fails);
    add(
        "huge dimensions",
        [](BmpSpec& s) {
            s.width = 0x7FFFFFFF;
            s.height = 0x7FFFFFFF;
            // pixelBytes keeps the buffer at 36 pixel bytes, whatever size the header claims.
            s.pixelBytes = 36;
        },
        Fails, Fails);
    add(
        "huge height, tiny file",
        [](BmpSpec& s) {
            s.height = 0x40000000;
            s.pixelBytes = 36;
        },
        Fails, Fails);
    add(
        "192 MB of rows, tiny file",
        [](BmpSpec& s) {
            // 0x1000000 rows of 12 bytes claim 201326592 bytes, while only 36 follow.
            s.height = 0x1000000;
            s.pixelBytes = 36;
        },
        Fails, Fails);
    add(
        "most negative height",
        [](BmpSpec& s) {
            // The magnitude of INT32_MIN, 2^31, does not fit in int32_t.
            s.height = INT32_MIN;
            s.pixelBytes = 36;
        },
        Fails, Fails);
    add(
        "negative width",
        [](BmpSpec& s) {
            // bytes() treats a negative width as 0, so the pixel size must be given explicitly.
            s.width = -4;
            s.pixelBytes = 36;
        },
        Fails, Fails);
    add(
        "zero width",
        [](BmpSpec& s) {
            s.width = 0;
            s.pixelBytes = 36;
        },
        Fails, Fails);
    add(
        "zero height",
        [](BmpSpec& s) {
            s.height = 0;
            s.pixelBytes = 36;
        },
        Fails, Fails);
    add(
        "bit count 7", [](BmpSpec& s) { s.bits = 7; }, Fails, Fails);
    add(
        "bit count 0",
        [](BmpSpec& s) {
            // Bit count 0 gives a stride of 0, hence the explicit 36 bytes.
            s.bits = 0;
            s.pixelBytes = 36;
        },
        Fails, Fails);
    // No table is written, so the pixels start right at 54, where an 8-bit picture's table would
    // be.
    add(
        "8-bit without its table", [](BmpSpec& s) { s.bits = 8; }, Fails, Fails);
    add(
        "colours used 2^32-1", [](BmpSpec& s) { s.clrUsed = 0xFFFFFFFFu; }, Fails, Fails);
    add(
        "colours used past the table",
        [](BmpSpec& s) {
            s.bits = 8;
            s.tableEntries = 16;
            // The 16 entries fill the 64 bytes before the pixel offset; a 17th entry would take
            // its 4 bytes from the pixels.
            s.clrUsed = 17;
        },
        Fails, Fails);
    return c;
}

TEST(CDib, LoadsGoodAndRefusesBadFiles) {
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        // The bytes are built once per case, so all four loads see identical input.
        const auto bytes = c.spec.bytes();
        for (int via = 0; via < 2; ++via) {
            SCOPED_TRACE(via == 0 ? "memory" : "file");
            for (const bool section : {false, true}) {
                SCOPED_TRACE(section ? "section" : "plain");
                CDib dib;
                std::vector<std::string> messages;
                // The sink collects every message; a success must produce none and a failure
                // exactly one.
                dib.setMessageSink([&](std::string_view m) { messages.emplace_back(m); });
                bool ok;
                if (via == 0) {
                    ok = section ? dib.loadIntoSection(std::span<const uint8_t>(bytes)) : dib.loadFromMemory(bytes);
                } else {
                    auto f = asFile(bytes);
                    ASSERT_TRUE(f);
                    // The FILE* overloads read the temporary file, which closes when f leaves
                    // scope at the end of the iteration.
                    ok = section ? dib.loadIntoSection(f.get()) : dib.loadFromFile(f.get());
                }
                const Expect expected = section ? c.section : c.plain;
                ASSERT_EQ(ok, expected == Ok);
                if (ok) {
                    EXPECT_TRUE(messages.empty());
                    // Dimensions come back as the header states them, so the top-down case expects
                    // height -3.
                    EXPECT_EQ(dib.dimensions(), (DibSize{c.spec.width, c.spec.height}));
                    EXPECT_EQ(dib.bits().size(), dib.imageSize());
                    EXPECT_EQ(dib.inSection(), section);
                    // The pixels are the bytes at the pixel offset.
                    const std::size_t off = c.spec.offBits.value_or(54 + 4 * c.spec.tableEntries);
                    // This guards the std::equal below from reading past the end of the input.
                    ASSERT_GE(bytes.size(), off + dib.imageSize());
                    EXPECT_TRUE(std::equal(dib.bits().begin(), dib.bits().end(), bytes.begin() + off));
                } else {
                    // The read message, and for a size over the limit what that size is.
                    ASSERT_EQ(messages.size(), 1u);
                    // rfind with position 0 is a starts-with test, so text may follow the prefix.
                    EXPECT_EQ(messages[0].rfind(section ? "ReadSection error" : "Read error", 0), 0u) << messages[0];
                    EXPECT_EQ(dib.lastMessage(), messages.at(0));
                    EXPECT_TRUE(dib.empty());
                    EXPECT_EQ(dib.dimensions(), (DibSize{0, 0}));
                    EXPECT_TRUE(dib.bits().empty());
                }
            }
        }
    }
}

TEST(CDib, ImageSizeAndColourCount) {
    // One CDib is reloaded three times, so each load must replace the previous picture's size and
    // palette.
    CDib dib;
    // Size field 0: the rows decide, ceil(24 * 5 / 32) * 4 = 16 per row.
    BmpSpec s;
    s.width = 5;
    s.height = 3;
    ASSERT_TRUE(dib.loadFromMemory(s.bytes()));
    EXPECT_EQ(dib.imageSize(), 48u);
    // A 24-bit picture has no palette: the count is 0, building a palette fails, and realizing one
    // yields 0 entries.
    EXPECT_EQ(dib.colourCount(), 0);
    EXPECT_FALSE(dib.buildPalette());
    EXPECT_EQ(dib.realizePalette(), 0);

    // 8 bits and colours-used 0: a 256-entry palette, red from the third byte.
    BmpSpec p;
    p.bits = 8;
    p.tableEntries = 256;
    ASSERT_TRUE(dib.loadFromMemory(p.bytes()));
    EXPECT_EQ(dib.colourCount(), 256);
    ASSERT_EQ(dib.palette().size(), 256u);
    // Table entry 5 stores blue 5, green 10, red 15; the palette entry lists red first, hence 15,
    // 10, 5.
    EXPECT_EQ(dib.palette()[5], (PaletteEntry{15, 10, 5, 0}));
    EXPECT_EQ(dib.realizePalette(), 256);

    // colours-used wins over the bit count.
    p.clrUsed = 20;
    // The table shrinks to match, and colourTable returns the raw 20 * 4 = 80 bytes.
    p.tableEntries = 20;
    ASSERT_TRUE(dib.loadFromMemory(p.bytes()));
    EXPECT_EQ(dib.colourCount(), 20);
    EXPECT_EQ(dib.colourTable().size(), 80u);

    dib.release();
    EXPECT_TRUE(dib.empty());
    EXPECT_EQ(dib.realizePalette(), 0);
    EXPECT_EQ(dib.dimensions(), (DibSize{0, 0}));
}

TEST(CDib, SaveWritesHeaderTableAndPixels) {
    BmpSpec p;
    p.bits = 8;
    p.tableEntries = 4;
    p.clrUsed = 4;
    // 54 + 16 of table is 70, and 76 leaves a 6-byte gap. The pixel area is 6 + 12: 8 bits x 4
    // pixels makes 4-byte rows, and 3 of them make 12 bytes.
    p.offBits = 54 + 16 + 6;  // a gap that the saved file drops
    p.pixelBytes = 6 + 12;
    const auto original = p.bytes();
    CDib dib;
    ASSERT_TRUE(dib.loadFromMemory(original));
    const auto saved = dib.saveToMemory();
    // 14 + 40 + 16 + 12 = 82 bytes: the gap is gone from the saved file.
    ASSERT_EQ(saved.size(), 14u + 40 + 16 + 12);
    const std::vector<uint8_t> fileHeader(saved.begin(), saved.begin() + 14);
    // The saved file header has zeros for the size and reserved fields, and offset 70, so the
    // pixels follow the table directly.
    EXPECT_EQ(fileHeader, (std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 70, 0, 0, 0}));
    // Bytes 14 to 69, the info header and the table, are copied unchanged.
    EXPECT_TRUE(std::equal(saved.begin() + 14, saved.begin() + 70, original.begin() + 14));
    // Saved pixels from 70 onward equal the original's from 76, past the dropped gap.
    EXPECT_TRUE(std::equal(saved.begin() + 70, saved.end(), original.begin() + 76));

    CDib again;
    // Reloading the saved bytes into a section must give back the same palette and pixels.
    ASSERT_TRUE(again.loadIntoSection(std::span<const uint8_t>(saved)));
    EXPECT_EQ(again.palette(), dib.palette());
    EXPECT_TRUE(std::equal(again.bits().begin(), again.bits().end(), dib.bits().begin()));

    CDib empty;
    std::string message;
    empty.setMessageSink([&](std::string_view m) { message = m; });
    // Saving an empty object yields no bytes and reports "write error" through the sink.
    EXPECT_TRUE(empty.saveToMemory().empty());
    EXPECT_EQ(message, "write error");
    tarn::test::TempDir dir;
    EXPECT_FALSE(empty.saveToFile(dir.file("empty.bmp").c_str()));
    // The missing folder makes opening the output fail, even for a loaded picture.
    EXPECT_FALSE(dib.saveToFile(dir.file("missing/dir.bmp").c_str()));
}

// A picture over the pixel limit is refused before its pixels are taken in,
// even when the file holds every byte of them (1-bit rows of a sparse file).
TEST(CDib, PicturesOverThePixelLimitAreRefusedNamingTheFileAndSize) {
    tarn::test::TempDir dir;
    const struct {
        int32_t width;
        int32_t height;
        bool loads;
    } cases[] = {{16384, 16384, true}, {16385, 16384, false}, {16384, -16385, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        BmpSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.bits = 1;
        spec.tableEntries = 2;
        // With no pixel bytes, head holds just the headers and the 2-entry table; truncate
        // supplies the rows.
        spec.pixelBytes = 0;
        const auto head = spec.bytes();
        // 1-bit rows of 16384 pixels take (16384 + 31) / 32 * 4 = 2048 bytes, so 16384 rows need
        // 32 MiB.
        const uint64_t pixels = (uint64_t(c.width) + 31) / 32 * 4 * uint64_t(std::llabs(int64_t(c.height)));
        const std::string path = dir.file("big.bmp");
        {
            std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
            ASSERT_TRUE(f);
            ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), f.get()), head.size());
        }
        // Extending with truncate makes the added bytes read as zero, so the file really holds
        // every pixel byte without them being written here.
        ASSERT_EQ(::truncate(path.c_str(), off_t(head.size() + pixels)), 0);
        CDib dib;
        std::vector<std::string> messages;
        dib.setMessageSink([&](std::string_view m) { messages.emplace_back(m); });
        ASSERT_EQ(dib.loadFromFile(path.c_str()), c.loads) << dib.lastMessage();
        if (c.loads) continue;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(CDib::kReadError, 0), 0u) << messages[0];
        // The message must name the path and the size as width x |height|.
        EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(std::to_string(c.width) + " x " + std::to_string(std::llabs(int64_t(c.height)))),
                  std::string::npos)
            << messages[0];
        EXPECT_TRUE(dib.bits().empty());
    }
}

TEST(CDib, AFailedLoadLeavesNothingOfThePreviousPicture) {
    // A good load, then a bad header, must leave nothing behind: the object is empty and saving
    // writes nothing.
    CDib dib;
    ASSERT_TRUE(dib.loadFromMemory(BmpSpec{}.bytes()));
    BmpSpec bad;
    bad.headerSize = 108;
    EXPECT_FALSE(dib.loadFromMemory(bad.bytes()));
    EXPECT_TRUE(dib.empty());
    EXPECT_TRUE(dib.saveToMemory().empty());
    EXPECT_FALSE(dib.loadFromFile("/nonexistent/picture.bmp"));
    // A path that cannot be opened gives the bare prefix as the last message.
    EXPECT_EQ(dib.lastMessage(), "Read error");
    EXPECT_FALSE(dib.loadIntoSection("/nonexistent/picture.bmp"));
    EXPECT_EQ(dib.lastMessage(), "ReadSection error");
    // After the failures the same object must still load a good file.
    ASSERT_TRUE(dib.loadFromMemory(BmpSpec{}.bytes()));
}

TEST(CDib, ReadsAndWritesFilesImageMagickUnderstands) {
    // The test is skipped unless both convert and identify are on the path.
    if (!test::haveTool("convert") || !test::haveTool("identify")) GTEST_SKIP() << "ImageMagick not installed";
    tarn::test::TempDir dir;
    const struct {
        const char* args;
        uint16_t bits;
        const char* topLeft;
    } cases[] = {
        {"-size 7x5 xc:red BMP3:", 24, "srgb(255,0,0)"},
        {"-size 7x5 gradient:white-black -colors 16 -type palette BMP3:", 4, "srgb(255,255,255)"},
        {"-size 9x4 xc:black -fill white -draw 'point 0,0' -type bilevel BMP3:", 1, "srgb(255,255,255)"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string in = dir.file("in" + std::to_string(i) + ".bmp");
        // The post-increment comes after both names, so in and out share an index.
        const std::string out = dir.file("out" + std::to_string(i++) + ".bmp");
        std::string text;
        ASSERT_TRUE(test::runTool(std::string("convert ") + c.args + in, text));
        CDib dib;
        ASSERT_TRUE(dib.loadIntoSection(in.c_str())) << dib.lastMessage();
        EXPECT_EQ(dib.info().bitCount, c.bits);
        ASSERT_TRUE(dib.saveToFile(out.c_str()));
        ASSERT_TRUE(test::runTool("identify -format '%w %h' " + out, text));
        // identify must report the same width and height as CDib's dimensions for the file CDib
        // saved.
        EXPECT_EQ(text, std::to_string(dib.dimensions().width) + " " + std::to_string(dib.dimensions().height));
        ASSERT_TRUE(test::runTool("convert " + out + " -format '%[pixel:p{0,0}]' info:", text));
        EXPECT_EQ(text, c.topLeft);
    }
}

}  // namespace
}  // namespace tarn::imaging
