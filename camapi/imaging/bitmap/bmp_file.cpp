/*
 * Builds BMP files from 24-bit RGB rows, either in memory or on disk. prepare turns any caller
 * header into a bottom-up 24-bit header and checks its pixel byte count against the buffer and
 * against a 32-bit file size. encode and write then emit the file header, the information header
 * and exactly that many pixel bytes. The packed variants first copy rows of width x 3 bytes into a
 * zero-padded stride layout and then take the same path.
 */
#include "imaging/bitmap/bmp_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tarn::imaging {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Width 5 gives (120 + 31) / 32 * 4 = 16 bytes per row; the product is computed in 64 bits.
uint32_t BmpFile::stride24(uint32_t width) { return uint32_t((24ull * width + 31) / 32 * 4); }

// Only the signature, the file size (bytes 2 to 5) and the pixel offset (bytes 10 to 13) are set,
// low byte first; the reserved words stay 0.
std::array<uint8_t, BmpFile::kFileHeaderSize> BmpFile::fileHeader(uint32_t fileSize, uint32_t pixelOffset) {
    std::array<uint8_t, kFileHeaderSize> b{};
    b[0] = 'B';
    b[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        b[2 + i] = uint8_t(fileSize >> (8 * i));
        b[10 + i] = uint8_t(pixelOffset >> (8 * i));
    }
    return b;
}

bool BmpFile::prepare(const BitmapInfoHeader& header, std::size_t available, BitmapInfoHeader& out,
                      uint32_t& pixelBytes) {
    // Only the dimensions of the caller's header are kept. rgb24 resets bit count, compression and
    // resolution, so a header of another depth is written as 24-bit, and a top-down header is
    // refused.
    if (header.width <= 0 || header.height <= 0) return false;
    out = BitmapInfoHeader::rgb24(uint32_t(header.width), uint32_t(header.height));
    const auto bytes = out.pixelBytes();
    // The file size field is 54 + bytes, so the pixel count must leave room for the headers within
    // 32 bits, and the span must hold every byte.
    if (!bytes || *bytes > UINT32_MAX - kPixelOffset || *bytes > available) return false;
    pixelBytes = *bytes;
    return true;
}

std::vector<uint8_t> BmpFile::encode(const BitmapInfoHeader& header, std::span<const uint8_t> pixels) {
    BitmapInfoHeader info;
    uint32_t bytes = 0;
    if (!prepare(header, pixels.size(), info, bytes)) return {};
    std::vector<uint8_t> file;
    file.reserve(kPixelOffset + std::size_t(bytes));
    const auto fh = fileHeader(kPixelOffset + bytes, kPixelOffset);
    const auto ih = info.encode();
    file.insert(file.end(), fh.begin(), fh.end());
    file.insert(file.end(), ih.begin(), ih.end());
    // Only the first `bytes` pixels are copied; any extra input is ignored.
    file.insert(file.end(), pixels.begin(), pixels.begin() + bytes);
    return file;
}

BmpFile::WriteResult BmpFile::write(const char* path, const BitmapInfoHeader& header, std::span<const uint8_t> pixels) {
    BitmapInfoHeader info;
    uint32_t bytes = 0;
    if (path == nullptr || !prepare(header, pixels.size(), info, bytes)) return WriteResult::BadPicture;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return WriteResult::OpenFailed;
    const auto fh = fileHeader(kPixelOffset + bytes, kPixelOffset);
    const auto ih = info.encode();
    if (std::fwrite(fh.data(), 1, fh.size(), file.get()) != fh.size() ||
        std::fwrite(ih.data(), 1, ih.size(), file.get()) != ih.size() ||
        std::fwrite(pixels.data(), 1, bytes, file.get()) != bytes)
        return WriteResult::WriteFailed;
    // The file is released before fclose so the deleter does not close it a second time. fclose
    // flushes buffered data, so its failure also counts as a failed write.
    if (std::fclose(file.release()) != 0) return WriteResult::WriteFailed;
    return WriteResult::Ok;
}

namespace {
// Packed rows as the file wants them: each row padded to the stride.
bool padRows(const BitmapInfoHeader& header, std::span<const uint8_t> pixels, std::vector<uint8_t>& out) {
    if (header.width <= 0 || header.height <= 0) return false;
    const std::size_t w = std::size_t(header.width), h = std::size_t(header.height);
    const std::size_t row = 3 * w, stride = BmpFile::stride24(uint32_t(w));
    // Dividing instead of multiplying h by row cannot overflow. For example, width 5 and height 2
    // need at least 2 rows of 15 bytes, which is 30 bytes.
    if (pixels.size() / row < h) return false;
    // The zero fill supplies the padding: rows of 15 bytes go into 16-byte strides, leaving one
    // zero byte each.
    out.assign(stride * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        std::copy_n(pixels.begin() + std::ptrdiff_t(y * row), row, out.begin() + std::ptrdiff_t(y * stride));
    return true;
}
}  // namespace

std::vector<uint8_t> BmpFile::encodePacked(const BitmapInfoHeader& header, std::span<const uint8_t> pixels) {
    std::vector<uint8_t> padded;
    if (!padRows(header, pixels, padded)) return {};
    return encode(header, padded);
}

BmpFile::WriteResult BmpFile::writePacked(const char* path, const BitmapInfoHeader& header,
                                          std::span<const uint8_t> pixels) {
    const uint32_t width = header.width > 0 ? uint32_t(header.width) : 0;
    // When the width is a multiple of 4, packed and padded rows coincide (width 4: 12 == 12), so
    // no copy is made. A width of 0 also takes this path, and write refuses it.
    if (stride24(width) == 3ull * width) return write(path, header, pixels);  // rows need no padding
    std::vector<uint8_t> padded;
    if (!padRows(header, pixels, padded)) return WriteResult::BadPicture;
    return write(path, header, padded);
}

}  // namespace tarn::imaging
