#pragma once
// One camera through the public C interface, filling GStreamer buffers.
// Free-running colour and grey pictures come from the library's headless
// preview: its frame callback copies each picture into a buffer of the pool
// and queues it. Raw mosaics and externally triggered frames are fetched on
// demand by the streaming thread, which the preview cannot do.
//
// A buffer held downstream is out of the pool, so it is never written
// again; when the pool has none free, or the queue is full, the frame is
// dropped and counted.
//
// Threads: open, close, start, stop, update and next take lock_ and come from
// GStreamer's threads (state change, streaming, property setting). The frame
// callback runs on the library's capture thread and touches only the queue
// (queueMutex_), the atomics, and handle_, pool_ and shape_, which do not
// change while the preview runs.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "camera_settings.h"
#include "qn_usb2.h"

namespace tarn::gst {

class CameraFeed {
public:
    struct Frame {
        GstBuffer* buffer = nullptr;  // owned by the receiver
        QN_FrameInfo info{};
        uint64_t offset = 0;  // counts on across restarts and reopens
    };
    enum class Result { Frame, Flushing, Waiting, Lost };
    // Frames waiting for the streaming thread; beyond this the oldest is
    // dropped. Enough to ride out a busy machine's scheduling delays.
    static constexpr std::size_t kQueueDepth = 8;

    CameraFeed() = default;
    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // Opens the camera of settings.serial (the first free one when empty).
    // On failure error says why.
    bool open(const CameraSettings& settings, std::string& error);
    void close();
    bool isOpen() const;

    // New property values: applied to the camera from its next frame.
    void update(const CameraSettings& settings);

    // Delivers pictures of shape into buffers of pool until stop(); a call
    // with the same shape, pool and trigger mode changes nothing.
    bool start(const PictureShape& shape, GstBufferPool* pool, std::string& error);
    void stop();

    // The next frame, waiting at most wait. Lost: the camera is gone (the
    // feed keeps trying to reopen it on later calls).
    Result next(Frame& frame, std::chrono::milliseconds wait);
    // Ends waits in next() until cleared.
    void setFlushing(bool on);

    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Of those, the frames that found every buffer of the pool held downstream.
    uint64_t poolDrops() const { return poolDrops_.load(std::memory_order_relaxed); }
    // When the camera last sent a frame (delivered or dropped), or the
    // capture last started; steady clock.
    std::chrono::steady_clock::time_point lastArrival() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(lastArrival_.load(std::memory_order_relaxed)));
    }
    // The serial of the camera opened last ("" before the first open).
    std::string serial() const;
    bool triggered() const;

private:
    static void onFrame(unsigned char* rgb, void* user);
    void deliver(const unsigned char* rgb);
    void queueFrame(Frame frame);
    Result fetchOnDemand(Frame& frame, std::chrono::milliseconds wait);
    bool reopenLocked();
    void applyProcessingLocked();
    void stopLocked();
    void closeLocked();
    void fill(GstBuffer* buffer, const unsigned char* picture, bool bottomUp);
    void arrived() {
        lastArrival_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    mutable std::mutex lock_;
    CameraSettings settings_;  // guarded by lock_
    std::string serial_;       // guarded by lock_
    CameraHandle handle_ = nullptr;
    GstBufferPool* pool_ = nullptr;  // a reference while capturing
    PictureShape shape_;
    bool previewRunning_ = false;  // guarded by lock_
    bool onDemand_ = false;        // guarded by lock_
    bool triggerMode_ = false;     // guarded by lock_
    bool lost_ = false;            // guarded by lock_
    // First offset of the current capture: set before the preview starts.
    uint64_t offsetBase_ = 0;
    uint64_t nextOffset_ = 0;  // guarded by lock_
    // Scratch for on-demand fetches (streaming thread under lock_), reserved
    // at start.
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> rgb_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Frame> queue_;  // guarded by queueMutex_
    bool flushing_ = false;    // guarded by queueMutex_

    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> poolDrops_{0};
    std::atomic<std::chrono::steady_clock::rep> lastArrival_{0};
};

}  // namespace tarn::gst
