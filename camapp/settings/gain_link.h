#pragma once
#include <array>
#include <cstdint>

namespace tarn::app {

// The gain page's working copies and its "Global" rule. A moved gain is
// compared with the record (not with the slider's last place); with the
// gains linked the other two follow by the same step, each clamped to 0..63
// on its own, so a clamped gain loses its spacing for good.
class GainLink {
public:
    enum Colour { Red = 0, Green = 1, Blue = 2 };
    static constexpr int kMin = 1;
    static constexpr int kMax = 63;

    explicit GainLink(const uint8_t (&record)[3]);

    bool linked() const { return linked_; }
    void setLinked(bool on) { linked_ = on; }
    int working(Colour c) const { return working_[c]; }

    // The two colours that follow c, in the order they are updated.
    static std::array<Colour, 2> followers(Colour c);

    // Colour c's slider now reports position: stores it (and, when linked,
    // the followers) into record. Returns the step taken against the record.
    int move(uint8_t (&record)[3], Colour c, int position);

private:
    std::array<int, 3> working_{};
    bool linked_ = false;
};

}  // namespace tarn::app
