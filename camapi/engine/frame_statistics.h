#pragma once
// Keeps the statistics of delivered frames while they are switched on: on
// the converting thread the frame being delivered (so a callback asking
// gets its own frame), for everyone else the last one measured.
//
// Threads: measure() runs on a converting thread (capture thread, or the
// caller's thread for QN_Usb2GetRgbData); setEnabled() and get() anywhere.
// enabled_ is atomic, the last statistics sit behind mutex_, the one being
// delivered is per thread, and the banded counter belongs to whichever
// converting thread holds bandedMutex_ (the other counts on its own).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/frame_ledger.h"
#include "imaging/kernels/frame_stats.h"
#include "qn_usb2.h"

namespace tarn::engine {

class FrameStatistics {
public:
    explicit FrameStatistics(const FrameLedger& frames);
    ~FrameStatistics();

    void setEnabled(bool on);
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

    // The converter's statistics hook; context is a FrameStatistics.
    static void hook(void* context, const uint8_t* raw, const uint8_t* rgb, int width, int height, bool blueFirst);

    // False while off or before the first frame measured.
    bool get(QN_FrameStats& out) const;

private:
    void compute(const uint8_t* raw, const uint8_t* rgb, int width, int height, imaging::ColourPhase phase,
                 QN_FrameStats& out);

    const FrameLedger& frames_;
    std::atomic<bool> enabled_{false};
    mutable std::mutex mutex_;
    QN_FrameStats last_{};   // guarded by mutex_
    bool haveLast_ = false;  // guarded by mutex_
    // Large frames are counted by several threads; started with the first
    // frame measured. Guarded by bandedMutex_.
    std::mutex bandedMutex_;
    std::unique_ptr<imaging::BandedFrameStats> banded_;
    bool bandedFailed_ = false;  // guarded by bandedMutex_: no threads to be had
};

}  // namespace tarn::engine
