#include "imaging/kernels/frame_stats.h"

// The focus sum must become vector code for the statistics to stay cheap.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "imaging/kernels/target_clones.h"

namespace tarn::imaging {

namespace {

// Neighbouring pixels mostly share values; counting them into separate
// copies of each table keeps an increment from waiting on the one before.
constexpr int kCopies = 4;

struct Tables {
    std::uint32_t bgr[kCopies][3][256];
    std::uint32_t raw[kCopies][3][256];  // red, green, blue
};

// Per row, in 32 bits: at most 4096 pixels of L * L <= 1020 * 1020 fit.
constexpr int kFocusSpan = 4096;

TARN_CLONES("avx2", "default")
std::uint32_t laplacianSpan(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, int from,
                            int to) {
    // Green is byte 1 of each pixel.
    std::uint32_t sum = 0;
    for (int x = from; x < to; ++x) {
        const int i = 3 * x + 1;
        const int l = 4 * row[i] - row[i - 3] - row[i + 3] - up[i] - down[i];
        sum += static_cast<std::uint32_t>(l * l);
    }
    return sum;
}

std::uint64_t laplacianRow(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, int width) {
    std::uint64_t sum = 0;
    for (int x = 1; x + 1 < width; x += kFocusSpan)
        sum += laplacianSpan(up, row, down, x, std::min(x + kFocusSpan, width - 1));
    return sum;
}

// Four pixels per step from two loads; pixel j of a step counts into copy j.
void countPictureRow(const std::uint8_t* p, int width, Tables& t) {
    int x = 0;
    for (; x + 4 <= width; x += 4, p += 12) {
        std::uint64_t a;
        std::uint32_t b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 4);
        ++t.bgr[0][0][a & 255];
        ++t.bgr[0][1][(a >> 8) & 255];
        ++t.bgr[0][2][(a >> 16) & 255];
        ++t.bgr[1][0][(a >> 24) & 255];
        ++t.bgr[1][1][(a >> 32) & 255];
        ++t.bgr[1][2][(a >> 40) & 255];
        ++t.bgr[2][0][(a >> 48) & 255];
        ++t.bgr[2][1][a >> 56];
        ++t.bgr[2][2][b & 255];
        ++t.bgr[3][0][(b >> 8) & 255];
        ++t.bgr[3][1][(b >> 16) & 255];
        ++t.bgr[3][2][b >> 24];
    }
    for (; x < width; ++x, p += 3) {
        ++t.bgr[0][0][p[0]];
        ++t.bgr[0][1][p[1]];
        ++t.bgr[0][2][p[2]];
    }
}

// A mosaic row alternates two site colours, `first` at even columns; eight
// samples per step from one load, sample pair j counting into copy j.
void countMosaicRow(const std::uint8_t* r, int width, int first, int second, Tables& t) {
    int x = 0;
    for (; x + 8 <= width; x += 8, r += 8) {
        std::uint64_t a;
        std::memcpy(&a, r, 8);
        for (int k = 0; k < kCopies; ++k) {
            ++t.raw[k][first][(a >> (16 * k)) & 255];
            ++t.raw[k][second][(a >> (16 * k + 8)) & 255];
        }
    }
    for (; x < width; ++x, ++r) ++t.raw[0][(x & 1) ? second : first][*r];
}

}  // namespace

void computeFrameStats(const std::uint8_t* raw, const std::uint8_t* bgr, int width, int height, ColourPhase phase,
                       QN_FrameStats& out) {
    out.Width = width > 0 ? static_cast<std::uint32_t>(width) : 0;
    out.Height = height > 0 ? static_cast<std::uint32_t>(height) : 0;
    std::memset(out.Histogram, 0, sizeof out.Histogram);
    std::memset(out.RawHistogram, 0, sizeof out.RawHistogram);
    out.FocusScore = 0.0;
    if (width <= 0 || height <= 0 || raw == nullptr || bgr == nullptr) return;

    // Per thread, so that concurrent conversions (preview and an on-demand
    // grab) never share tables, and reserved once.
    thread_local Tables t;
    std::memset(&t, 0, sizeof t);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    const int evenFirst = phase == ColourPhase::RedFirst ? 0 : 2;
    const int oddSecond = 2 - evenFirst;
    std::uint64_t focus = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bgr + y * rowBytes;
        countPictureRow(row, width, t);
        if (y > 0 && y + 1 < height) focus += laplacianRow(row - rowBytes, row, row + rowBytes, width);
        const std::uint8_t* m = raw + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        if (y & 1)
            countMosaicRow(m, width, 1, oddSecond, t);
        else
            countMosaicRow(m, width, evenFirst, 1, t);
    }
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            std::uint32_t pic = 0, mos = 0;
            for (int k = 0; k < kCopies; ++k) {
                pic += t.bgr[k][c][v];
                mos += t.raw[k][c][v];
            }
            out.Histogram[c][v] = pic;
            out.RawHistogram[c][v] = mos;
        }
    if (width > 2 && height > 2)
        out.FocusScore = static_cast<double>(focus) / (static_cast<double>(width - 2) * (height - 2));
}

}  // namespace tarn::imaging
