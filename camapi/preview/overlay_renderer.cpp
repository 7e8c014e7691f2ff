/*
 * Loads a BMP overlay and keeps it twice: picture_ as decoded to 32-bit RGB, and keyed_ as ARGB
 * with the key colour fully transparent. loadPicture refuses a file over the byte limit before
 * reading it, and a picture over the pixel limit once its header is parsed. It then round-trips
 * the bitmap through CDib into Qt's BMP decoder. show loads only when nothing is loaded, place
 * rebuilds keyed_ when the key changes and sets the position, and paint draws keyed_ only while
 * visible_ is set.
 */
#include "overlay_renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "imaging/bitmap/dib.h"

namespace tarn::preview {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The file opened for reading when it is a regular file within the size
// limit. Opened without waiting, so a pipe's name cannot block the caller.
std::unique_ptr<std::FILE, FileCloser> openBounded(const std::string& file, OverlayRenderer::FileCheck& why) {
    why = OverlayRenderer::FileCheck::Unreadable;
    // O_NONBLOCK lets opening a FIFO return at once; the regular-file test then refuses it.
    const int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    if (uint64_t(st.st_size) > OverlayRenderer::kMaxFileBytes) {
        why = OverlayRenderer::FileCheck::TooLarge;
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and closes it through FileCloser; only a failed
    // fdopen leaves the descriptor to be closed here.
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "rb"));
    if (!f) ::close(fd);
    return f;
}

// The picture through the bounded loader, decoded by Qt from its bytes.
QImage loadPicture(const std::string& file, OverlayRenderer::FileCheck& why) {
    const auto f = openBounded(file, why);
    if (!f) return {};
    why = OverlayRenderer::FileCheck::Unreadable;
    imaging::CDib dib;
    // Discards the reader's messages, so failures stay silent.
    dib.setMessageSink([](std::string_view) {});
    if (!dib.loadIntoSection(f.get())) return {};
    // Few bits per pixel pack many pixels into the bytes allowed: each becomes
    // four bytes when drawn.
    const imaging::DibSize size = dib.dimensions();
    // A top-down bitmap has a negative height, hence the absolute value; the product is taken in
    // 64 bits.
    if (uint64_t(size.width) * uint64_t(std::abs(int64_t(size.height))) > OverlayRenderer::kMaxPixels) {
        why = OverlayRenderer::FileCheck::TooLarge;
        return {};
    }
    const std::vector<uint8_t> bytes = dib.saveToMemory();
    if (bytes.empty()) return {};
    QImage image;
    if (!image.loadFromData(bytes.data(), int(bytes.size()), "BMP")) return {};
    image = image.convertToFormat(QImage::Format_RGB32);
    if (!image.isNull()) why = OverlayRenderer::FileCheck::Drawable;
    return image;
}

}  // namespace

// Decodes the whole picture and drops it, keeping only the verdict; no member state is touched.
OverlayRenderer::FileCheck OverlayRenderer::check(const std::string& file) {
    FileCheck why;
    (void)loadPicture(file, why);
    return why;
}

bool OverlayRenderer::show(const std::string& file, QPoint pos, uint32_t colourKey, bool on) {
    if (!on) {
        release();
        return true;
    }
    if (loaded()) return false;
    FileCheck why;
    picture_ = loadPicture(file, why);
    if (picture_.isNull()) return false;
    // Clearing keyed_ makes place() key the new picture even when colourKey equals the key_ left
    // from an earlier one.
    keyed_ = QImage();
    return place(pos, colourKey);
}

bool OverlayRenderer::place(QPoint pos, uint32_t colourKey) {
    if (!loaded()) return false;
    if (keyed_.isNull() || colourKey != key_) applyKey(colourKey);
    pos_ = pos;
    visible_ = true;
    return true;
}

void OverlayRenderer::hide() { visible_ = false; }

void OverlayRenderer::release() {
    visible_ = false;
    picture_ = QImage();
    keyed_ = QImage();
}

void OverlayRenderer::applyKey(uint32_t colourKey) {
    key_ = colourKey;
    // Example: colourKey 0x000000ff gives qRgb(255, 0, 0), pure red.
    const QRgb key = colourKey == kNoColour
                         ? picture_.pixel(0, 0)
                         : qRgb(int(colourKey & 0xff), int((colourKey >> 8) & 0xff), int((colourKey >> 16) & 0xff));
    keyed_ = picture_.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed_.scanLine(y));
        for (int x = 0; x < keyed_.width(); ++x)
            if ((line[x] & 0x00ffffffu) == (key & 0x00ffffffu)) line[x] = 0;
    }
}

void OverlayRenderer::paint(QPainter& painter) const {
    if (visible_ && !keyed_.isNull()) painter.drawImage(pos_, keyed_);
}

}  // namespace tarn::preview
