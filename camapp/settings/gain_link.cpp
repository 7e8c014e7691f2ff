/*
 * Writes a slider move into the stored gains and, when linked, shifts the two followers by the
 * same step.
 */
#include "settings/gain_link.h"

#include <algorithm>

namespace tarn::app {

GainLink::GainLink(const uint8_t (&record)[3]) : working_{record[0], record[1], record[2]} {}

std::array<GainLink::Colour, 2> GainLink::followers(Colour c) {
    switch (c) {
        case Red:
            return {Green, Blue};
        case Green:
            return {Red, Blue};
        case Blue:
            break;
    }
    return {Green, Red};
}

int GainLink::move(uint8_t (&record)[3], Colour c, int position) {
    working_[c] = position;
    // Measured against the record before it is overwritten: with record 20 and position 25 the
    // step is 5, and a linked follower at 60 goes to 63, not 65.
    const int delta = position - int{record[c]};
    record[c] = static_cast<uint8_t>(position);
    if (linked_) {
        for (Colour o : followers(c)) {
            // A linked gain may reach 0, below the slider's own minimum.
            working_[o] = std::clamp(working_[o] + delta, 0, kMax);
            record[o] = static_cast<uint8_t>(working_[o]);
        }
    }
    return delta;
}

}  // namespace tarn::app
