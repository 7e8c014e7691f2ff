/*
 * Loads a BMP from a stdio file, a path or a memory block into CDib. The bytes between the file
 * header and the pixels (the information header plus the colour table) go into header_, and the
 * pixels go into bits_. Every read goes through a Source, so file and memory loads share one
 * validating parser. Every failure releases the picture, stores the message and passes it to the
 * sink. Saving rebuilds a file header and writes header_ and bits_ back to memory or to a file.
 */
#include "imaging/bitmap/dib.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "imaging/bitmap/bmp_file.h"

namespace tarn::imaging {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bit depths the loader accepts; any other depth fails the load.
bool supportedBitCount(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The colour count implied when clrUsed is 0: 2^bits for paletted depths, none for 16, 24 and 32
// bits.
uint32_t defaultColours(uint16_t bits) {
    switch (bits) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

}  // namespace

// Reads exactly n bytes or fails; `into` grows only as data arrives.
class CDib::Source {
public:
    virtual ~Source() = default;
    virtual bool read(uint8_t* dst, std::size_t n) = 0;
    virtual bool readInto(std::vector<uint8_t>& into, uint64_t n) = 0;
};

class CDib::FileSource final : public Source {
public:
    explicit FileSource(std::FILE* f) : file_(f) {}
    bool read(uint8_t* dst, std::size_t n) override { return file_ != nullptr && std::fread(dst, 1, n, file_) == n; }
    bool readInto(std::vector<uint8_t>& into, uint64_t n) override {
        // A size field may claim gigabytes: read in growing chunks so memory
        // stays within twice the bytes the file really has.
        constexpr uint64_t kFirstChunk = 64u << 10;
        into.clear();
        while (into.size() < n) {
            const std::size_t done = into.size();
            // The chunk equals the bytes read so far, with 64 KB at least. A file holding 100 KB
            // of a claimed 1 GB reads 64 KB, then 64 KB, then asks 128 KB, and that read fails
            // with 256 KB reserved.
            const uint64_t chunk = std::max<uint64_t>(kFirstChunk, done);
            const std::size_t step = std::size_t(std::min<uint64_t>(chunk, n - done));
            try {
                into.resize(done + step);
            } catch (const std::bad_alloc&) {
                return false;  // memory the system refuses fails the load like short data
            }
            if (!read(into.data() + done, step)) return false;
        }
        return true;
    }

private:
    std::FILE* file_;
};

class CDib::MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool read(uint8_t* dst, std::size_t n) override {
        // The request is compared with the remaining bytes, never pos_ + n with the size, so a
        // huge n cannot wrap around.
        if (n > bytes_.size() - pos_) return false;
        std::copy_n(bytes_.begin() + pos_, n, dst);
        pos_ += n;
        return true;
    }
    bool readInto(std::vector<uint8_t>& into, uint64_t n) override {
        // Same bound as read; n fits size_t once it is below the remaining span.
        if (n > bytes_.size() - pos_) return false;
        try {
            into.assign(bytes_.begin() + pos_, bytes_.begin() + pos_ + std::size_t(n));
        } catch (const std::bad_alloc&) {
            return false;
        }
        pos_ += std::size_t(n);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
};

bool CDib::fail(const char* message) { return fail(std::string(message)); }

// Releases first so a failed load never leaves a half-filled picture. It always returns false, so
// callers can return fail(...) directly.
bool CDib::fail(const std::string& message) {
    release();
    lastMessage_ = message;
    if (sink_) sink_(lastMessage_);
    return false;
}

// shrink_to_fit also hands back the memory of a large earlier picture, not just its size.
void CDib::release() {
    header_.clear();
    header_.shrink_to_fit();
    bits_.clear();
    bits_.shrink_to_fit();
    imageSize_ = 0;
    colourCount_ = 0;
    palette_.clear();
    inSection_ = false;
}

bool CDib::load(Source& source, bool section, const char* name) {
    release();
    // Section loads report kSectionError and other loads report kReadError, whichever step failed,
    // except for the pixel-count limit, which adds detail.
    const char* const message = section ? kSectionError : kReadError;

    uint8_t fileHeader[BmpFile::kFileHeaderSize];
    if (!source.read(fileHeader, sizeof fileHeader)) return fail(message);
    // Section loads also demand the 'BM' signature; plain loads accept any first two bytes.
    if (section && (fileHeader[0] != 'B' || fileHeader[1] != 'M')) return fail(message);

    // The block between the file header and the pixels must at least hold the
    // information header.
    const uint32_t pixelOffset = get32(fileHeader + 10);
    // The whole block up to the pixels, colour table included, is read into header_. An offset of
    // 1078 reads 1064 bytes: the 40-byte header plus 256 four-byte entries.
    if (pixelOffset < BmpFile::kFileHeaderSize + BitmapInfoHeader::kSize) return fail(message);
    const uint64_t blockSize = pixelOffset - BmpFile::kFileHeaderSize;
    if (!source.readInto(header_, blockSize)) return fail(message);

    const BitmapInfoHeader h = BitmapInfoHeader::decode(
        std::span<const uint8_t, BitmapInfoHeader::kSize>(header_.data(), BitmapInfoHeader::kSize));
    // Sections take only uncompressed data.
    if (section && h.compression != 0) return fail(message);
    if (h.size != BitmapInfoHeader::kSize) return fail(message);
    if (h.width <= 0 || h.height == 0 || !supportedBitCount(h.bitCount)) return fail(message);
    const uint64_t rows = uint64_t(std::llabs(int64_t(h.height)));
    // Checked by division so width x rows cannot overflow; rows is at least 1 because a height of
    // 0 failed above.
    if (uint64_t(h.width) > kMaxPixels / rows) {
        std::string text = std::string(message) + ": " + (name ? std::string("`") + name + "'" : "the picture");
        return fail(text + " declares " + std::to_string(h.width) + " x " + std::to_string(rows) +
                    " pixels, more than " + std::to_string(kMaxPixels));
    }
    const auto computed = h.pixelBytes();
    if (!computed) return fail(message);
    // A size field of 0 stands for the computed stride x rows.
    const uint32_t imageSize = h.sizeImage != 0 ? h.sizeImage : *computed;
    // Uncompressed rows are read by width and height: a size field short of
    // them would send every reader past the pixels.
    const bool plainRows = h.compression == 0 || h.compression == 3;
    // Width 5 and height 2 at 24 bits compute 32 bytes, so a sizeImage of 30 fails; compressed
    // data may declare any size.
    if (plainRows && imageSize < *computed) return fail(message);

    const uint32_t colours = h.clrUsed != 0 ? h.clrUsed : defaultColours(h.bitCount);
    // The table must fit in the block read: 256 colours need 40 + 1024 bytes, so a pixel offset of
    // at least 1078.
    if (BitmapInfoHeader::kSize + 4ull * colours > blockSize) return fail(message);
    colourCount_ = int(colours);
    // buildPalette reads the table from header_ through colourTable, so colourCount_ must be set
    // first. With 0 colours it leaves palette_ empty.
    buildPalette();

    // The pixels follow the block directly, from pixelOffset on. imageSize_ and inSection_ are set
    // only after that read succeeds.
    if (!source.readInto(bits_, imageSize)) return fail(message);
    imageSize_ = imageSize;
    inSection_ = section;
    return true;
}

bool CDib::loadFromFile(std::FILE* file) {
    FileSource source(file);
    return load(source, false, nullptr);
}

bool CDib::loadFromFile(const char* path) {
    // A null path fails like a file that cannot be opened; FilePtr closes the file when the load
    // returns.
    FilePtr file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) return fail(kReadError);
    FileSource source(file.get());
    return load(source, false, path);
}

bool CDib::loadFromMemory(std::span<const uint8_t> bytes) {
    MemorySource source(bytes);
    return load(source, false, nullptr);
}

bool CDib::loadIntoSection(std::FILE* file) {
    FileSource source(file);
    return load(source, true, nullptr);
}

bool CDib::loadIntoSection(const char* path) {
    FilePtr file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) return fail(kSectionError);
    FileSource source(file.get());
    return load(source, true, path);
}

bool CDib::loadIntoSection(std::span<const uint8_t> bytes) {
    MemorySource source(bytes);
    return load(source, true, nullptr);
}

bool CDib::writeTo(std::vector<uint8_t>& out) {
    if (header_.size() < BitmapInfoHeader::kSize) return false;
    const std::size_t tableBytes = 4u * std::size_t(colourCount_);
    const std::size_t infoBytes = BitmapInfoHeader::kSize + tableBytes;
    // These checks refuse an object that was never loaded or was released: header_ must hold the
    // header and the table, and bits_ must hold imageSize_ bytes.
    if (infoBytes > header_.size() || imageSize_ > bits_.size()) return false;
    // The file size field stays 0, as readers accept.
    const auto fh = BmpFile::fileHeader(0, uint32_t(BmpFile::kPixelOffset + tableBytes));
    out.clear();
    out.reserve(fh.size() + infoBytes + imageSize_);
    out.insert(out.end(), fh.begin(), fh.end());
    out.insert(out.end(), header_.begin(), header_.begin() + infoBytes);
    out.insert(out.end(), bits_.begin(), bits_.begin() + imageSize_);
    return true;
}

std::vector<uint8_t> CDib::saveToMemory() {
    std::vector<uint8_t> out;
    // Failure is signalled by an empty vector; a loaded picture always yields at least the
    // headers.
    if (!writeTo(out)) {
        lastMessage_ = kWriteError;
        if (sink_) sink_(lastMessage_);
        out.clear();
    }
    return out;
}

bool CDib::saveToFile(std::FILE* file) {
    std::vector<uint8_t> out = saveToMemory();
    if (out.empty()) return false;
    // fflush pushes the bytes to the system so that a failure shows here; the caller's file stays
    // open.
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fflush(file) != 0) {
        lastMessage_ = kWriteError;
        if (sink_) sink_(lastMessage_);
        return false;
    }
    return true;
}

bool CDib::saveToFile(const char* path) {
    FilePtr file(path ? std::fopen(path, "wb") : nullptr);
    if (!file) {
        lastMessage_ = kWriteError;
        if (sink_) sink_(lastMessage_);
        return false;
    }
    if (!saveToFile(file.get())) return false;
    // The file is released before fclose so the deleter does not close it again.
    if (std::fclose(file.release()) != 0) {
        lastMessage_ = kWriteError;
        if (sink_) sink_(lastMessage_);
        return false;
    }
    return true;
}

bool CDib::buildPalette() {
    const auto table = colourTable();
    if (table.empty()) return false;
    palette_.clear();
    palette_.reserve(table.size() / 4);
    for (std::size_t i = 0; i + 4 <= table.size(); i += 4)
        palette_.push_back({table[i + 2], table[i + 1], table[i], 0});
    return true;
}

std::span<const uint8_t> CDib::colourTable() const {
    const std::size_t bytes = 4u * std::size_t(colourCount_);
    // Empty when there are no colours or header_ is too short, as after release.
    if (colourCount_ <= 0 || header_.size() < BitmapInfoHeader::kSize + bytes) return {};
    return std::span<const uint8_t>(header_).subspan(BitmapInfoHeader::kSize, bytes);
}

BitmapInfoHeader CDib::info() const {
    // Without a loaded header, an all-zero header is returned.
    if (header_.size() < BitmapInfoHeader::kSize) return BitmapInfoHeader{0, 0, 0, 0, 0};
    return BitmapInfoHeader::decode(
        std::span<const uint8_t, BitmapInfoHeader::kSize>(header_.data(), BitmapInfoHeader::kSize));
}

DibSize CDib::dimensions() const {
    // Width and height as stored; a negative (top-down) height is passed through unchanged.
    if (header_.size() < BitmapInfoHeader::kSize) return {};
    const BitmapInfoHeader h = info();
    return {h.width, h.height};
}

}  // namespace tarn::imaging
