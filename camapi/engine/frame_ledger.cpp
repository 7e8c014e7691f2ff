/*
 * Numbers fetched frames with atomic counters and keeps the last delivered frame under a mutex.
 * Delivery objects chain per thread through a thread-local pointer, so info() on a delivering
 * thread finds that thread's own frame before falling back to the shared last one.
 */
#include "engine/frame_ledger.h"

#include <time.h>

#include <cstring>

namespace tarn::engine {

namespace {

// The innermost live Delivery on this thread; each one links to the one it replaced, forming a
// stack.
thread_local const FrameLedger::Delivery* tDelivery = nullptr;

int64_t nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void FrameLedger::restart() {
    sequence_.store(0, std::memory_order_relaxed);
    failed_.store(0, std::memory_order_relaxed);
    std::lock_guard g(mutex_);
    haveLast_ = false;
}

QN_FrameInfo FrameLedger::fetched(const CapInfo& frame, bool triggered) {
    QN_FrameInfo i{};
    i.StructSize = sizeof i;
    i.MonotonicNs = nowNs(CLOCK_MONOTONIC);
    i.RealtimeNs = nowNs(CLOCK_REALTIME);
    const bool transposed = frame.Control & QN_CONTROL_ORIENTATION;
    // With the orientation bit set, the reported size is swapped: a 640 x 480 record reports Width
    // 480 and Height 640.
    i.Width = transposed ? frame.Height : frame.Width;
    i.Height = transposed ? frame.Width : frame.Height;
    i.Exposure = frame.Exposure;
    // fetch_add returns the old value, so the first frame after restart() is number 0.
    i.Sequence = sequence_.fetch_add(1, std::memory_order_relaxed);
    i.Failed = failed_.load(std::memory_order_relaxed);
    i.HorizontalOffset = frame.HorizontalOffset;
    i.VerticalOffset = frame.VerticalOffset;
    i.Triggered = triggered ? 1 : 0;
    std::memcpy(i.Gain, frame.Gain, sizeof i.Gain);
    i.Decimation = uint8_t(QN_DecimationFactor(frame.Control));
    return i;
}

void FrameLedger::delivered(const QN_FrameInfo& info) {
    std::lock_guard g(mutex_);
    last_ = info;
    haveLast_ = true;
}

FrameLedger::Delivery::Delivery(FrameLedger& ledger, const QN_FrameInfo& info)
    : ledger_(&ledger), info_(&info), outer_(tDelivery) {
    ledger.delivered(info);
    tDelivery = this;
}

FrameLedger::Delivery::~Delivery() { tDelivery = outer_; }

bool FrameLedger::info(QN_FrameInfo& out) const {
    // Walks outward so that a nested delivery for another ledger does not hide this ledger's
    // frame.
    for (const Delivery* d = tDelivery; d; d = d->outer_)
        if (d->ledger_ == this) {
            out = *d->info_;
            return true;
        }
    std::lock_guard g(mutex_);
    if (haveLast_) out = last_;
    return haveLast_;
}

}  // namespace tarn::engine
