/*
 * Keeps the geometry and selection of a row of equal-width swatch cells, and turns points, steps
 * and indices into a selected cell. The colour tables are fixed arrays handed out as spans, so a
 * strip never owns its colours and its tables must outlive it. The constructor, hit, step and
 * select all keep the selection within -1..count-1.
 */
#include "settings/color_strip.h"

#include <algorithm>
#include <array>

namespace tarn::app {

namespace {

constexpr std::array<uint32_t, 9> kTemperature{0x72CBFA, 0x9BE1FA, 0xB3EFF7, 0xD1EFF7, 0xE1E1E1,
                                               0xE1D6D1, 0xE7D1C3, 0xEFB37D, 0xF08A5F};

// Repeats one 8-bit level into all three channels: grey(100) gives 0x646464.
constexpr uint32_t grey(uint32_t v) { return v | (v << 8) | (v << 16); }

constexpr std::array<uint32_t, 9> kExposure{grey(100), grey(150), grey(160), grey(170), grey(180),
                                            grey(190), grey(200), grey(210), grey(220)};

}  // namespace

std::span<const uint32_t> ColorStrip::temperatureColours() { return kTemperature; }
std::span<const uint32_t> ColorStrip::exposureColours() { return kExposure; }

ColorStrip::ColorStrip(int left, int top, int bottom, int cellWidth, int selected, std::span<const uint32_t> colours)
    : left_(left),
      top_(top),
      bottom_(bottom),
      cellWidth_(cellWidth),
      colours_(colours.first(std::min<size_t>(colours.size(), kMaxCells))) {
    selected_ = selected >= 0 && selected < count() ? selected : -1;
}

QRect ColorStrip::cell(int i) const {
    // QRect's right and bottom are inclusive, hence the -1: with left 10 and width 8, cell 1 spans
    // x 18..25.
    return QRect(QPoint(left_ + cellWidth_ * i, top_), QPoint(left_ + cellWidth_ * (i + 1) - 1, bottom_ - 1));
}

QRect ColorStrip::bounds() const { return cell(0).united(cell(count() - 1)); }

int ColorStrip::hit(QPoint p) {
    for (int i = 0; i < count(); ++i) {
        // QRect::contains takes the right and bottom edges out, as the rule says.
        if (cell(i).contains(p)) {
            selected_ = i;
            break;
        }
    }
    return selected_;
}

int ColorStrip::step(int by) {
    // An empty strip has no cell to move to, so the selection stays -1.
    if (count() == 0) return selected_;
    if (selected_ < 0)
        selected_ = by > 0 ? 0 : count() - 1;
    else
        selected_ = std::clamp(selected_ + by, 0, count() - 1);
    return selected_;
}

int ColorStrip::select(int i) {
    // On an empty strip the call is ignored and the selection stays -1.
    if (count() > 0) selected_ = std::clamp(i, 0, count() - 1);
    return selected_;
}

uint32_t ColorStrip::colour() const { return selected_ < 0 ? kNoSelection : cellColour(selected_); }

}  // namespace tarn::app
