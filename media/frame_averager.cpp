#include "frame_averager.h"

#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include <algorithm>
#include <cstring>
#include <exception>

// A build for AVX2 besides the baseline, picked at load time (not under the
// sanitizers, whose runtime is not up yet when the picker runs).
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TARN_AVERAGER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TARN_AVERAGER_CLONES
#endif

namespace tarn::media {

namespace {

TARN_AVERAGER_CLONES
void accumulate(uint16_t* __restrict sums, const uint8_t* __restrict frame, size_t n) {
    for (size_t i = 0; i < n; ++i) sums[i] = uint16_t(sums[i] + frame[i]);
}

// x / n for x <= 255 n, n <= 16: the high half of x times 65536 / n + 1,
// exact in that range (the error x / 65536 stays below 1 / n).
TARN_AVERAGER_CLONES
void divideSmall(uint8_t* __restrict out, const uint16_t* __restrict sums, size_t n, uint32_t reciprocal) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((uint32_t(sums[i]) * reciprocal) >> 16);
}

void divide(uint8_t* out, const uint16_t* sums, size_t n, int count) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(sums[i] / unsigned(count));
}

}  // namespace

bool FrameAverager::reserve(size_t frameBytes) {
    try {
        sums_.assign(frameBytes, 0);
    } catch (const std::exception&) {  // bad_alloc, or length_error past the address space
        sums_.clear();
        sums_.shrink_to_fit();
        count_ = 0;
        return false;
    }
    count_ = 0;
    return true;
}

void FrameAverager::clear() {
    std::fill(sums_.begin(), sums_.end(), uint16_t{0});
    count_ = 0;
}

void FrameAverager::add(const uint8_t* frame) {
    if (!frame || count_ >= kMaxFrames) return;
    accumulate(sums_.data(), frame, sums_.size());
    ++count_;
}

void FrameAverager::average(uint8_t* out) const {
    if (!out || count_ == 0) return;
    if (count_ == 1) {
        for (size_t i = 0; i < sums_.size(); ++i) out[i] = uint8_t(sums_[i]);
    } else if (count_ <= 16) {
        divideSmall(out, sums_.data(), sums_.size(), 65536u / unsigned(count_) + 1);
    } else {
        divide(out, sums_.data(), sums_.size(), count_);
    }
}

void FrameAverager::average16(uint16_t* out) const {
    if (!out || count_ == 0) return;
    const uint32_t n = uint32_t(count_);
    // 65535 / (255 n) = 257 / n; the product stays below 2^25.
    for (size_t i = 0; i < sums_.size(); ++i) out[i] = uint16_t((uint32_t(sums_[i]) * 257u + n / 2) / n);
}

}  // namespace tarn::media
