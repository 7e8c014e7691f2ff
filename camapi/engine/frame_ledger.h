#pragma once
// Numbers every frame fetched from the camera, counts the failed fetches and
// keeps what each frame was (QN_FrameInfo): the last one delivered for any
// thread, and on the delivering thread the one being delivered, so that a
// callback asking about "its" frame gets that frame even while another
// thread fetches or delivers the next.
//
// Threads: fetched() and failed() run on whichever thread fetched (capture
// thread, or the caller's thread for on-demand grabs); restart() on the
// controlling thread while no capture thread runs; info() anywhere. The
// counters are atomics, the last delivered frame sits behind mutex_.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "qn_usb2.h"

namespace tarn::engine {

class FrameLedger {
public:
    // A new preview: counting from 0 again, no frame yet.
    void restart();
    // A fetch failed.
    void failed() { failed_.fetch_add(1, std::memory_order_relaxed); }
    // The frame just fetched with the (decimated) settings in frame: its
    // number, the time now, its settings.
    QN_FrameInfo fetched(const CapInfo& frame, bool triggered);

    // While one lives on a thread, info() on that thread describes its frame;
    // it also makes the frame the last one delivered.
    class Delivery {
    public:
        Delivery(FrameLedger& ledger, const QN_FrameInfo& info);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        friend class FrameLedger;
        const FrameLedger* ledger_;
        const QN_FrameInfo* info_;
        const Delivery* outer_;  // an on-demand conversion inside a callback
    };
    // A frame delivered without callbacks (raw grabs).
    void delivered(const QN_FrameInfo& info);

    // False while no frame has been delivered.
    bool info(QN_FrameInfo& out) const;

private:
    std::atomic<uint64_t> sequence_{0};
    std::atomic<uint64_t> failed_{0};
    mutable std::mutex mutex_;
    QN_FrameInfo last_{};    // guarded by mutex_
    bool haveLast_ = false;  // guarded by mutex_
};

}  // namespace tarn::engine
