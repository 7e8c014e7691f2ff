#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bitmap/bitmap_info_header.h"

namespace tarn::imaging {

struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

struct DibSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const DibSize&) const = default;
};

// A device-independent bitmap read from or written to a BMP file: the
// information header with its colour table as one block, and the pixel bytes.
//
// Files are outside data: every size and offset in them is checked against
// what the source actually holds before anything is allocated, so a hostile
// or truncated file gives the failure result and its message, never a read
// past the data or an allocation larger than the input.
class CDib {
public:
    static constexpr const char* kReadError = "Read error";
    static constexpr const char* kSectionError = "ReadSection error";
    static constexpr const char* kWriteError = "write error";
    // The most pixels a picture may declare; more are refused before any
    // pixel byte is read, with the read message, the file and the size.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

    using MessageSink = std::function<void(std::string_view)>;

    CDib() = default;

    // Reads a file from its current position. The file type bytes are not
    // checked; compressed pictures are kept as they are.
    bool loadFromFile(std::FILE* file);
    bool loadFromFile(const char* path);
    bool loadFromMemory(std::span<const uint8_t> bytes);
    // Stricter load for pictures that are drawn: needs the "BM" type and an
    // uncompressed picture.
    bool loadIntoSection(std::FILE* file);
    bool loadIntoSection(const char* path);
    bool loadIntoSection(std::span<const uint8_t> bytes);

    bool saveToFile(std::FILE* file);
    bool saveToFile(const char* path);
    // The bytes saveToFile would write; empty (with the write message) for an
    // empty object.
    std::vector<uint8_t> saveToMemory();

    // Rebuilds the palette from the colour table; false without one.
    bool buildPalette();
    // Entries of the realised palette; 0 without a palette.
    int realizePalette() const { return int(palette_.size()); }

    DibSize dimensions() const;
    void release();

    bool empty() const { return header_.empty(); }
    BitmapInfoHeader info() const;
    std::span<const uint8_t> headerBlock() const { return header_; }
    std::span<const uint8_t> colourTable() const;
    std::span<const uint8_t> bits() const { return bits_; }
    std::span<uint8_t> bits() { return bits_; }
    uint32_t imageSize() const { return imageSize_; }
    int colourCount() const { return colourCount_; }
    const std::vector<PaletteEntry>& palette() const { return palette_; }
    // True when the pixels were loaded for drawing (loadIntoSection).
    bool inSection() const { return inSection_; }

    // Where the failure messages go (a message box in a GUI, a log elsewhere).
    void setMessageSink(MessageSink sink) { sink_ = std::move(sink); }
    const std::string& lastMessage() const { return lastMessage_; }

private:
    class Source;
    class FileSource;
    class MemorySource;

    bool load(Source& source, bool section, const char* name);
    bool fail(const char* message);
    bool fail(const std::string& message);
    bool writeTo(std::vector<uint8_t>& out);

    std::vector<uint8_t> header_;  // information header, colour table, gap up to the pixels
    std::vector<uint8_t> bits_;
    uint32_t imageSize_ = 0;
    int colourCount_ = 0;
    std::vector<PaletteEntry> palette_;
    bool inSection_ = false;
    MessageSink sink_;
    std::string lastMessage_;
};

}  // namespace tarn::imaging
