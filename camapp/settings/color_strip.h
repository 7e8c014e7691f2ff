#pragma once
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <span>

namespace tarn::app {

// One row of colour swatches: cells laid side by side from a left edge, a
// selection, and the colour it stands for. Colours are 0x00BBGGRR. No
// widgets; SwatchStripWidget paints it.
class ColorStrip {
public:
    static constexpr int kMaxCells = 20;
    // The colour of a strip without a selection.
    static constexpr uint32_t kNoSelection = 0xE1E1E1;

    // Warm to cool, then the exposure greys; nine cells each.
    static std::span<const uint32_t> temperatureColours();
    static std::span<const uint32_t> exposureColours();

    // A selection outside -1..count-1 (a hand-edited store) is taken as -1.
    ColorStrip(int left, int top, int bottom, int cellWidth, int selected, std::span<const uint32_t> colours);

    int count() const { return static_cast<int>(colours_.size()); }
    int selected() const { return selected_; }
    // Cell i spans [left + w*i, left + w*(i+1)) x [top, bottom).
    QRect cell(int i) const;
    // All cells together.
    QRect bounds() const;
    uint32_t cellColour(int i) const { return colours_[static_cast<size_t>(i)]; }

    // The first cell holding p (left and top edges inside, right and bottom
    // outside) becomes the selection; a point in no cell changes nothing.
    // Returns the selection.
    int hit(QPoint p);
    // Moves the selection by step cells, kept on the strip; from no
    // selection a step forward reaches the first cell, back the last.
    int step(int by);
    // Selects cell i, kept on the strip.
    int select(int i);
    uint32_t colour() const;

    static int red(uint32_t c) { return int(c & 0xFF); }
    static int green(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int blue(uint32_t c) { return int((c >> 16) & 0xFF); }

private:
    int left_;
    int top_;
    int bottom_;
    int cellWidth_;
    int selected_;
    std::span<const uint32_t> colours_;
};

}  // namespace tarn::app
