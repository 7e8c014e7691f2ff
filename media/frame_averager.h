#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn::media {

// The integer average of several frames, byte by byte: the sum over the
// frames divided by their number, the remainder dropped. The sums are kept
// as they come in (16 bits a byte), so one frame-sized block serves any
// number of frames.
class FrameAverager {
public:
    static constexpr int kMaxFrames = 257;  // 257 x 255 still fits 16 bits

    // Reserves the sums for frames of the given size and starts empty. False
    // when the memory cannot be had.
    bool reserve(size_t frameBytes);
    void clear();
    // Adds one frame of frameBytes() bytes; ignored past kMaxFrames.
    void add(const uint8_t* frame);
    // Writes the average into out (frameBytes() bytes); nothing without frames.
    void average(uint8_t* out) const;
    // The average kept at 16 bits: the sum scaled from 0 .. 255 n to
    // 0 .. 65535, rounded to the nearest (a single frame's byte b gives
    // 257 b). Nothing without frames.
    void average16(uint16_t* out) const;

    int count() const { return count_; }
    size_t frameBytes() const { return sums_.size(); }

private:
    std::vector<uint16_t> sums_;
    int count_ = 0;
};

}  // namespace tarn::media
