#include "imaging/bitmap/scaled_bmp_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/bitmap/bitmap_info_header.h"
#include "imaging/bitmap/bmp_file.h"

namespace tarn::imaging {

namespace {

uint64_t strideOf(int64_t width) { return (24 * uint64_t(width) + 31) / 32 * 4; }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A new file beside path (umask applies as for fopen); empty when the folder
// takes no new names, and the file is then written in place.
std::string openBeside(const char* path, std::unique_ptr<std::FILE, FileCloser>& file) {
    static std::atomic<unsigned> counter{0};
    std::string temp = std::string(path) + ".part" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    file.reset(::fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        std::remove(temp.c_str());
        return {};
    }
    return temp;
}

}  // namespace

ScaledBmpWriter::ScaledBmpWriter() : piece_(std::make_unique<uint8_t[]>(kPiecePixels * 3)) {}
ScaledBmpWriter::~ScaledBmpWriter() = default;

bool ScaledBmpWriter::fits(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    return strideOf(width) * uint64_t(height) <= UINT32_MAX - BmpFile::kPixelOffset;
}

ScaledBmpWriter::Result ScaledBmpWriter::write(const char* path, const uint8_t* src, int32_t sw, int32_t sh, int32_t dw,
                                               int32_t dh, const std::function<bool()>& stop) {
    if (!path || !src || sw <= 0 || sh <= 0 || !fits(dw, dh)) return Result::TooLarge;
    // Written beside and renamed over path, so that whoever watches path sees
    // either the old file or the whole new one, and a stop keeps the old one.
    std::unique_ptr<std::FILE, FileCloser> file;
    const std::string temp = openBeside(path, file);
    if (!file) file.reset(std::fopen(path, "wb"));
    if (!file) return Result::OpenFailed;
    const char* written = temp.empty() ? path : temp.c_str();
    const uint64_t stride = strideOf(dw);
    const auto fh = BmpFile::fileHeader(uint32_t(BmpFile::kPixelOffset + stride * uint64_t(dh)), BmpFile::kPixelOffset);
    const auto ih = BitmapInfoHeader::rgb24(uint32_t(dw), uint32_t(dh)).encode();
    bool ok = std::fwrite(fh.data(), 1, fh.size(), file.get()) == fh.size() &&
              std::fwrite(ih.data(), 1, ih.size(), file.get()) == ih.size();
    bool stopped = false;
    const std::size_t srcRow = std::size_t(sw) * 3;
    const uint8_t zeros[3] = {0, 0, 0};
    const std::size_t padding = std::size_t(stride - 3 * uint64_t(dw));
    // File rows go bottom-up like the source's: file row r is picture row
    // dh - 1 - r from the top.
    for (int64_t r = 0; ok && !stopped && r < dh; ++r) {
        const int64_t y = dh - 1 - r;
        const int64_t sy = y * sh / dh;
        const uint8_t* s = src + std::size_t(sh - 1 - sy) * srcRow;
        for (int64_t x0 = 0; ok && x0 < dw; x0 += int64_t(kPiecePixels)) {
            if (stop && stop()) {
                stopped = true;
                break;
            }
            const int64_t n = std::min<int64_t>(int64_t(kPiecePixels), dw - x0);
            uint8_t* d = piece_.get();
            for (int64_t x = x0; x < x0 + n; ++x, d += 3) std::memcpy(d, s + std::size_t(x * sw / dw) * 3, 3);
            ok = std::fwrite(piece_.get(), 3, std::size_t(n), file.get()) == std::size_t(n);
        }
        if (ok && !stopped && padding) ok = std::fwrite(zeros, 1, padding, file.get()) == padding;
    }
    ok = std::fclose(file.release()) == 0 && ok;
    if (ok && !stopped && (temp.empty() || std::rename(written, path) == 0)) return Result::Ok;
    std::remove(written);
    return stopped ? Result::Stopped : Result::WriteFailed;
}

}  // namespace tarn::imaging
