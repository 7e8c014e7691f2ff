#pragma once
// The overlay picture: a BMP drawn over the preview in software, at the
// client corner plus the engine's offsets, with one colour transparent.
// Failures are silent: nothing is shown and nothing is reported.
//
// Threads: the window's thread only.
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <string>

#include "qn_usb2.h"

class QPainter;

namespace tarn::preview {

class OverlayRenderer {
public:
    // A colour key of this value names no colour: the picture's top-left
    // pixel is the transparent one.
    static constexpr uint32_t kNoColour = 0xffffffffu;

    // The largest file taken: a bitmap of the sensor's size at 32 bits per
    // pixel, the deepest the reader accepts, with a full colour table. A
    // larger file is refused before a byte of it is read.
    static constexpr uint64_t kMaxFileBytes = 14 + 40 + 256 * 4 + uint64_t(QN_SENSOR_WIDTH) * QN_SENSOR_HEIGHT * 4;
    // And the most pixels: four sensors' worth, as bitmaps of fewer bits per
    // pixel fit more of them into those bytes.
    static constexpr uint64_t kMaxPixels = uint64_t(QN_SENSOR_WIDTH) * QN_SENSOR_HEIGHT * 4;

    enum class FileCheck { Drawable, Unreadable, TooLarge };
    // What a file offered as the picture is: one that can be drawn; missing,
    // not a regular file, unreadable or not a drawable BMP; or over
    // kMaxFileBytes or kMaxPixels. Any thread.
    static FileCheck check(const std::string& file);

    // on == false: hides and forgets the picture, true. Otherwise loads the
    // file and places it at pos (client coordinates) with the colour key
    // (0x00BBGGRR); false when a picture is already loaded (it stays as it
    // is) or the file cannot be drawn.
    bool show(const std::string& file, QPoint pos, uint32_t colourKey, bool on);
    // Places the loaded picture again and shows it; false without one.
    bool place(QPoint pos, uint32_t colourKey);
    // Keeps the picture but stops drawing it until the next place().
    void hide();
    void release();

    bool loaded() const { return !picture_.isNull(); }
    bool visible() const { return visible_; }
    QPoint position() const { return pos_; }
    // Draws the picture, when visible.
    void paint(QPainter& painter) const;

private:
    void applyKey(uint32_t colourKey);

    QImage picture_;  // as loaded, 32-bit
    QImage keyed_;    // with alpha 0 on the key colour
    uint32_t key_ = 0;
    QPoint pos_;
    bool visible_ = false;
};

}  // namespace tarn::preview
