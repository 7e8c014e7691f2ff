#include "overlay_renderer.h"

#include <QPainter>

#include "imaging/bitmap/dib.h"

namespace tarn::preview {

namespace {

// The picture through the bounded loader, decoded by Qt from its bytes.
QImage loadPicture(const std::string& file) {
    imaging::CDib dib;
    dib.setMessageSink([](std::string_view) {});
    if (!dib.loadIntoSection(file.c_str())) return {};
    const std::vector<uint8_t> bytes = dib.saveToMemory();
    if (bytes.empty()) return {};
    QImage image;
    if (!image.loadFromData(bytes.data(), int(bytes.size()), "BMP")) return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

bool OverlayRenderer::show(const std::string& file, QPoint pos, uint32_t colourKey, bool on) {
    if (!on) {
        release();
        return true;
    }
    if (loaded()) return false;
    picture_ = loadPicture(file);
    if (picture_.isNull()) return false;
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
