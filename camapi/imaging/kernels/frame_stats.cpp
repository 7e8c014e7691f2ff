#include "imaging/kernels/frame_stats.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "imaging/kernels/cpu_level.h"
#include "imaging/kernels/target_clones.h"

// Clang ignores the GCC target attribute below: its builds (the fuzz preset)
// take the plain focus sum.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define TARN_X86 1
#include <immintrin.h>
#endif

namespace tarn::imaging {

// Neighbouring pixels mostly share values; counting them into separate
// copies of each table keeps an increment from waiting on the one before.
constexpr int kCopies = 4;

// Aligned so that threads counting side by side share no cache line.
struct alignas(64) BandedFrameStats::Counts {
    std::uint32_t bgr[kCopies][3][256];
    std::uint32_t raw[kCopies][3][256];  // red, green, blue
    std::uint64_t focus;
};

namespace {

using u8 = std::uint8_t;
using Counts = BandedFrameStats::Counts;

// Per run of pixels, in 32 bits: at most 4096 pixels of L * L <= 1020 * 1020
// fit (and each of the eight vector lanes gets an eighth of them).
constexpr int kFocusSpan = 4096;

// The Laplacian works on rows of green alone, each taken out of the picture
// once: the three-byte pixel stride would otherwise cost three times the
// vector work, two thirds of it thrown away.
void greenRowPlain(const u8* p, int from, int width, u8* g) {
    for (int x = from; x < width; ++x) g[x] = p[3 * x + 1];
}

TARN_CLONES("avx2", "default")
std::uint32_t laplacianSpan(const u8* up, const u8* row, const u8* down, int from, int to) {
    std::uint32_t sum = 0;
    for (int x = from; x < to; ++x) {
        const int l = 4 * row[x] - row[x - 1] - row[x + 1] - up[x] - down[x];
        sum += static_cast<std::uint32_t>(l * l);
    }
    return sum;
}

std::uint64_t laplacianPlain(const u8* up, const u8* row, const u8* down, int from, int to) {
    std::uint64_t sum = 0;
    for (int x = from; x < to; x += kFocusSpan) sum += laplacianSpan(up, row, down, x, std::min(x + kFocusSpan, to));
    return sum;
}

// Four pixels from two loads; pixel j counts into copy j.
inline void countFourPixels(const u8* p, Counts& t) {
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

void countPictureRow(const u8* p, int width, Counts& t) {
    int x = 0;
    for (; x + 4 <= width; x += 4, p += 12) countFourPixels(p, t);
    for (; x < width; ++x, p += 3) {
        ++t.bgr[0][0][p[0]];
        ++t.bgr[0][1][p[1]];
        ++t.bgr[0][2][p[2]];
    }
}

// The tables of a mosaic row, which alternates two site colours, `first` at
// even columns; sample pair j of each eight counts into copy j. Fixed for
// the row so that each count is one indexed increment.
struct MosaicRowTables {
    std::uint32_t *f0, *f1, *f2, *f3, *s0, *s1, *s2, *s3;

    MosaicRowTables(Counts& t, int first, int second)
        : f0(t.raw[0][first]),
          f1(t.raw[1][first]),
          f2(t.raw[2][first]),
          f3(t.raw[3][first]),
          s0(t.raw[0][second]),
          s1(t.raw[1][second]),
          s2(t.raw[2][second]),
          s3(t.raw[3][second]) {}

    // Eight samples from one 8-byte load split by shifts: fewer loads and
    // registers than eight byte loads.
    void countEight(const u8* q) const {
        std::uint64_t a;
        std::memcpy(&a, q, 8);
        ++f0[a & 255];
        ++s0[(a >> 8) & 255];
        ++f1[(a >> 16) & 255];
        ++s1[(a >> 24) & 255];
        ++f2[(a >> 32) & 255];
        ++s2[(a >> 40) & 255];
        ++f3[(a >> 48) & 255];
        ++s3[a >> 56];
    }

    // Samples x .. width-1 of the row r, x even.
    void countFrom(const u8* r, int x, int width) const {
        for (; x + 8 <= width; x += 8) countEight(r + x);
        for (; x < width; ++x) ++((x & 1) ? s0 : f0)[r[x]];
    }
};

void countMosaicRow(const u8* r, int width, int first, int second, Counts& t) {
    const MosaicRowTables m(t, first, second);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        m.countEight(r + x);
        m.countEight(r + x + 8);
    }
    m.countFrom(r, x, width);
}

#ifdef TARN_X86
#pragma GCC push_options
#pragma GCC target("avx2")
// The vectors only live inside this section's functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Sixteen pixels (48 bytes): each 16-byte third gives the greens it holds,
// in place.
inline void greensOfSixteen(const u8* q, u8* g) {
    const __m128i take0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i take1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i take2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), take0);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)), take1);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32)), take2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g), _mm_or_si128(_mm_or_si128(a, b), c));
}

void greenRowAvx2(const u8* p, int width, u8* g) {
    int x = 0;
    for (; x + 16 <= width; x += 16) greensOfSixteen(p + 3 * static_cast<std::size_t>(x), g + x);
    greenRowPlain(p, x, width, g);
}

// The increments are bound by the stores; the vector work of taking the
// greens out runs beside them on the same bytes.
void countPictureRowAvx2(const u8* p, int width, Counts& t, u8* g) {
    int x = 0;
    for (; x + 16 <= width; x += 16, p += 48) {
        greensOfSixteen(p, g + x);
        countFourPixels(p, t);
        countFourPixels(p + 12, t);
        countFourPixels(p + 24, t);
        countFourPixels(p + 36, t);
    }
    countPictureRow(p, width - x, t);
    greenRowPlain(p, 0, width - x, g + x);
}

inline __m256i widen(const u8* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

// L * L of pixels x .. x+15 as 16-bit lanes, summed in pairs into 32-bit
// lanes.
inline __m256i laplacianSquares(const u8* up, const u8* row, const u8* down, int x) {
    __m256i l = _mm256_slli_epi16(widen(row + x), 2);
    l = _mm256_sub_epi16(l, _mm256_add_epi16(widen(row + x - 1), widen(row + x + 1)));
    l = _mm256_sub_epi16(l, _mm256_add_epi16(widen(up + x), widen(down + x)));
    return _mm256_madd_epi16(l, l);
}

inline std::uint64_t lanesSum(__m256i acc) {
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(acc)),
                                          _mm256_cvtepu32_epi64(_mm256_extracti128_si256(acc, 1)));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) + static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
}

constexpr int kFocusSteps = kFocusSpan / 16;

// Pixels x .. width-2.
std::uint64_t laplacianRowAvx2(const u8* up, const u8* row, const u8* down, int x, int width) {
    const int last = width - 1;
    std::uint64_t sum = 0;
    while (x + 16 <= last) {
        const int spanEnd = std::min(last, x + kFocusSpan);
        __m256i acc = _mm256_setzero_si256();
        for (; x + 16 <= spanEnd; x += 16) acc = _mm256_add_epi32(acc, laplacianSquares(up, row, down, x));
        sum += lanesSum(acc);
    }
    return sum + laplacianPlain(up, row, down, x, last);
}

// A mosaic row counted while the focus sum of the picture row `row` (its
// greens, with those above and below) runs beside it, sixteen samples and
// sixteen pixels per step: the vector work is hidden by the increments.
std::uint64_t countMosaicRowWithFocusAvx2(const u8* r, int width, int first, int second, Counts& t, const u8* up,
                                          const u8* row, const u8* down) {
    const MosaicRowTables m(t, first, second);
    const int last = width - 1;  // pixels 1 .. last-1 count
    std::uint64_t sum = 0;
    __m256i acc = _mm256_setzero_si256();
    int fx = 1, steps = 0;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        m.countEight(r + x);
        m.countEight(r + x + 8);
        if (fx + 16 <= last) {
            acc = _mm256_add_epi32(acc, laplacianSquares(up, row, down, fx));
            fx += 16;
            if (++steps == kFocusSteps) {
                sum += lanesSum(acc);
                acc = _mm256_setzero_si256();
                steps = 0;
            }
        }
    }
    m.countFrom(r, x, width);
    return sum + lanesSum(acc) + laplacianRowAvx2(up, row, down, fx, width);
}
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#ifdef TARN_X86
bool haveAvx2() {
    static const bool avx2 = cpuHas(CpuLevel::Avx2);
    return avx2;
}
#endif

bool useAvx2([[maybe_unused]] CpuLevel level) {
#ifdef TARN_X86
    return level >= CpuLevel::Avx2 && haveAvx2();
#else
    return false;
#endif
}

void greenRow(const u8* p, int width, u8* g, [[maybe_unused]] bool avx2) {
#ifdef TARN_X86
    if (avx2) return greenRowAvx2(p, width, g);
#endif
    greenRowPlain(p, 0, width, g);
}

// Over rows of green.
std::uint64_t laplacianRow(const u8* up, const u8* row, const u8* down, int width, [[maybe_unused]] bool avx2) {
#ifdef TARN_X86
    if (avx2) return laplacianRowAvx2(up, row, down, 1, width);
#endif
    return laplacianPlain(up, row, down, 1, width - 1);
}

// Rows y0..y1-1 of the picture and the mosaic added into t, with
// the focus sum of those of them not on the border. green holds three rows
// of width bytes, the greens of the rows around the one being summed. Each
// picture row is read once: its greens are taken out while it is counted,
// and the focus sum of the row above it runs with the count of its mosaic
// row.
void countRows(const u8* raw, const u8* bgr, int width, int height, ColourPhase phase, int y0, int y1, Counts& t,
               u8* green, bool avx2) {
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    const int evenFirst = phase == ColourPhase::RedFirst ? 0 : 2;
    const int oddSecond = 2 - evenFirst;
    const bool focus = width > 2 && height > 2;
    const auto greens = [&](int y) {
        return green + static_cast<std::size_t>(y % 3) * static_cast<std::size_t>(width);
    };
    if (focus && y0 > 0) greenRow(bgr + static_cast<std::size_t>(y0 - 1) * rowBytes, width, greens(y0 - 1), avx2);
    for (int y = y0; y < y1; ++y) {
        const u8* row = bgr + static_cast<std::size_t>(y) * rowBytes;
        const u8* m = raw + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const int first = (y & 1) ? 1 : evenFirst;
        const int second = (y & 1) ? oddSecond : 1;
        // Row y-1 is summed now that the greens below it are out.
        const bool focusAbove = focus && y - 1 >= std::max(y0, 1);
#ifdef TARN_X86
        if (avx2) {
            countPictureRowAvx2(row, width, t, greens(y));
            if (focusAbove)
                t.focus +=
                    countMosaicRowWithFocusAvx2(m, width, first, second, t, greens(y - 2), greens(y - 1), greens(y));
            else
                countMosaicRow(m, width, first, second, t);
            continue;
        }
#endif
        countPictureRow(row, width, t);
        if (focus) greenRowPlain(row, 0, width, greens(y));
        if (focusAbove) t.focus += laplacianPlain(greens(y - 2), greens(y - 1), greens(y), 1, width - 1);
        countMosaicRow(m, width, first, second, t);
    }
    // The band's last row, with the greens of the row below it.
    const int last = y1 - 1;
    if (focus && last >= std::max(y0, 1) && last + 1 < height) {
        greenRow(bgr + static_cast<std::size_t>(last + 1) * rowBytes, width, greens(last + 1), avx2);
        t.focus += laplacianRow(greens(last - 1), greens(last), greens(last + 1), width, avx2);
    }
}

void startStats(int width, int height, QN_FrameStats& out) {
    out.Width = width > 0 ? static_cast<std::uint32_t>(width) : 0;
    out.Height = height > 0 ? static_cast<std::uint32_t>(height) : 0;
    std::memset(out.Histogram, 0, sizeof out.Histogram);
    std::memset(out.RawHistogram, 0, sizeof out.RawHistogram);
    out.FocusScore = 0.0;
}

void finishStats(const Counts* parts, int count, int width, int height, QN_FrameStats& out) {
    std::uint64_t focus = 0;
    for (int p = 0; p < count; ++p) {
        const Counts& t = parts[p];
        focus += t.focus;
        for (int k = 0; k < kCopies; ++k)
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v) {
                    out.Histogram[c][v] += t.bgr[k][c][v];
                    out.RawHistogram[c][v] += t.raw[k][c][v];
                }
    }
    if (width > 2 && height > 2)
        out.FocusScore = static_cast<double>(focus) / (static_cast<double>(width - 2) * (height - 2));
}

// Smaller frames are counted before the workers would be awake.
constexpr long long kMinBandedPixels = 1 << 18;
// Many more bands than threads, taken in turn by whichever thread is free:
// the last band to finish keeps the others waiting for little, and a thread
// kept off the processor leaves its share to the others.
constexpr int kBandsPerThread = 16;

}  // namespace

void computeFrameStats(const u8* raw, const u8* bgr, int width, int height, ColourPhase phase, QN_FrameStats& out,
                       CpuLevel level) {
    startStats(width, height, out);
    if (width <= 0 || height <= 0 || raw == nullptr || bgr == nullptr) return;
    // Per thread, so that concurrent conversions (preview and an on-demand
    // grab) never share tables, and reserved once.
    thread_local Counts t;
    thread_local std::vector<u8> green;
    if (green.size() < 3 * static_cast<std::size_t>(width)) green.resize(3 * static_cast<std::size_t>(width));
    std::memset(&t, 0, sizeof t);
    countRows(raw, bgr, width, height, phase, 0, height, t, green.data(), useAvx2(level));
    finishStats(&t, 1, width, height, out);
}

BandedFrameStats::BandedFrameStats(int threads)
    : workers_(threads), counts_(std::make_unique<Counts[]>(static_cast<std::size_t>(workers_.threads()))) {}

BandedFrameStats::~BandedFrameStats() = default;

void BandedFrameStats::compute(const u8* raw, const u8* bgr, int width, int height, ColourPhase phase,
                               QN_FrameStats& out, CpuLevel level) {
    const int threads = workers_.threads();
    if (threads < 2 || static_cast<long long>(width) * height < kMinBandedPixels)
        return computeFrameStats(raw, bgr, width, height, phase, out, level);
    startStats(width, height, out);
    if (raw == nullptr || bgr == nullptr) return;
    raw_ = raw;
    bgr_ = bgr;
    width_ = width;
    height_ = height;
    phase_ = phase;
    avx2_ = useAvx2(level);
    bands_ = std::min(height, kBandsPerThread * threads);
    nextBand_.store(0, std::memory_order_relaxed);
    const std::size_t greenBytes = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(threads);
    if (green_.size() < greenBytes) green_.resize(greenBytes);
    workers_.run(&BandedFrameStats::countBands, this, threads);
    finishStats(counts_.get(), threads, width, height, out);
}

void BandedFrameStats::countBands(void* self, int part) {
    auto& s = *static_cast<BandedFrameStats*>(self);
    Counts& t = s.counts_[part];
    std::memset(&t, 0, sizeof t);
    u8* green = s.green_.data() + 3 * static_cast<std::size_t>(s.width_) * static_cast<std::size_t>(part);
    for (int band; (band = s.nextBand_.fetch_add(1, std::memory_order_relaxed)) < s.bands_;) {
        const int y0 = static_cast<int>(static_cast<long long>(s.height_) * band / s.bands_);
        const int y1 = static_cast<int>(static_cast<long long>(s.height_) * (band + 1) / s.bands_);
        countRows(s.raw_, s.bgr_, s.width_, s.height_, s.phase_, y0, y1, t, green, s.avx2_);
    }
}

}  // namespace tarn::imaging
