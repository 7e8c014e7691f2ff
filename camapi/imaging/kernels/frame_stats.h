#pragma once
// Statistics of one converted frame: histograms of the BGR picture and of the
// raw mosaic by site colour, and the focus score (the mean squared Laplacian
// of the picture's green channel over the pixels not on the border).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/kernels/band_workers.h"
#include "imaging/kernels/cpu_level.h"
#include "imaging/kernels/demosaic.h"
#include "qn_usb2.h"

namespace tarn::imaging {

// Fills Width, Height, Histogram, RawHistogram and FocusScore of out; the
// other fields stay as they are. bgr holds width*height packed pixels (blue,
// green, red), raw the width*height mosaic the picture was made from, with
// the colour at even row / even column given by phase. Allocates only when a
// thread meets a wider frame than before. level: the highest instruction set
// to use (a level this processor lacks is lowered).
void computeFrameStats(const std::uint8_t* raw, const std::uint8_t* bgr, int width, int height, ColourPhase phase,
                       QN_FrameStats& out, CpuLevel level = bestCpuLevel());

// The same statistics counted in row bands by several threads, each thread
// into tables of its own that are summed at the end; the results equal
// computeFrameStats'. Threads and tables are reserved in the constructor,
// the rows of green for the focus sum by the widest frame so far. One
// compute() at a time.
class BandedFrameStats {
public:
    // threads: how many may count, the caller of compute() included.
    explicit BandedFrameStats(int threads);
    ~BandedFrameStats();
    BandedFrameStats(const BandedFrameStats&) = delete;
    BandedFrameStats& operator=(const BandedFrameStats&) = delete;

    void compute(const std::uint8_t* raw, const std::uint8_t* bgr, int width, int height, ColourPhase phase,
                 QN_FrameStats& out, CpuLevel level = bestCpuLevel());

    struct Counts;

private:
    // Part p of the job: bands, taken in turn, into the tables of part p.
    static void countBands(void* self, int part);

    BandWorkers workers_;
    std::unique_ptr<Counts[]> counts_;  // one per part, each written by the thread doing that part
    std::vector<std::uint8_t> green_;   // three rows of greens per part
    // The next band to count, taken by every thread doing a part.
    std::atomic<int> nextBand_{0};
    int bands_ = 0;
    // The frame being counted, set by compute() before the bands run.
    const std::uint8_t* raw_ = nullptr;
    const std::uint8_t* bgr_ = nullptr;
    int width_ = 0, height_ = 0;
    ColourPhase phase_ = ColourPhase::RedFirst;
    bool avx2_ = false;
};

}  // namespace tarn::imaging
