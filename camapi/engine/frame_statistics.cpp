/*
 * Computes frame statistics from the converter's hook. Each converting thread keeps its latest
 * result in a thread-local slot tagged with owner, sequence and transfer time, and a mutex-guarded
 * copy serves everyone else. get() uses the thread-local slot only when the ledger shows this
 * thread's current frame is that one. A banded counter is built on first use.
 */
#include "engine/frame_statistics.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace tarn::engine {

namespace {

// The frame this thread measured last; its owner and transfer time tell
// whether a question on this thread is about it.
struct Measured {
    const FrameStatistics* owner = nullptr;
    uint64_t sequence = 0;
    int64_t time = 0;
    QN_FrameStats stats{};
};
thread_local Measured tMeasured;

}  // namespace

FrameStatistics::FrameStatistics(const FrameLedger& frames) : frames_(frames) {}

FrameStatistics::~FrameStatistics() = default;

void FrameStatistics::compute(const uint8_t* raw, const uint8_t* rgb, int width, int height, imaging::ColourPhase phase,
                              QN_FrameStats& out) {
    // A conversion on another thread meanwhile counts alone.
    std::unique_lock l(bandedMutex_, std::try_to_lock);
    if (l.owns_lock() && !banded_ && !bandedFailed_) {
        try {
            const unsigned cores = std::thread::hardware_concurrency();
            // Between 1 and 4 bands: a hardware_concurrency of 0 clamps to 1, and 16 cores give 4.
            banded_ = std::make_unique<imaging::BandedFrameStats>(int(std::clamp(cores, 1u, 4u)));
        } catch (const std::exception&) {
            // The failure is remembered, so later frames skip the retry and go straight to the
            // plain computation.
            bandedFailed_ = true;
        }
    }
    if (l.owns_lock() && banded_)
        banded_->compute(raw, rgb, width, height, phase, out);
    else
        imaging::computeFrameStats(raw, rgb, width, height, phase, out);
}

void FrameStatistics::setEnabled(bool on) {
    enabled_.store(on, std::memory_order_relaxed);
    if (on) return;
    std::lock_guard g(mutex_);
    // Switching off drops the shared result, so other threads see nothing until a frame is
    // measured again.
    haveLast_ = false;
}

void FrameStatistics::hook(void* context, const uint8_t* raw, const uint8_t* rgb, int width, int height,
                           bool blueFirst) {
    auto& self = *static_cast<FrameStatistics*>(context);
    if (!self.enabled()) return;
    QN_FrameInfo info{};
    // Conversions run inside a delivery, which names the frame.
    if (!self.frames_.info(info)) return;
    Measured& m = tMeasured;
    m.owner = &self;
    m.sequence = info.Sequence;
    m.time = info.MonotonicNs;
    m.stats.StructSize = sizeof m.stats;
    m.stats.Reserved = 0;
    m.stats.Sequence = info.Sequence;
    self.compute(raw, rgb, width, height, blueFirst ? imaging::ColourPhase::BlueFirst : imaging::ColourPhase::RedFirst,
                 m.stats);
    std::lock_guard g(self.mutex_);
    self.last_ = m.stats;
    self.haveLast_ = true;
}

bool FrameStatistics::get(QN_FrameStats& out) const {
    if (!enabled()) return false;
    QN_FrameInfo info{};
    const bool known = frames_.info(info);
    const Measured& m = tMeasured;
    // Sequence and MonotonicNs must both match, since restart() resets numbering and a later frame
    // can reuse a sequence number.
    if (known && m.owner == this && m.sequence == info.Sequence && m.time == info.MonotonicNs) {
        out = m.stats;
        return true;
    }
    std::lock_guard g(mutex_);
    if (haveLast_) out = last_;
    return haveLast_;
}

}  // namespace tarn::engine
