/*
 * Drives one camera through the QN_Usb2 C library and turns its pictures into GStreamer buffers.
 * open and reopenLocked find the camera by serial. start keeps the shape and a reference to the
 * pool, then does one of two things. For free-running colour or grey it installs the frame
 * callback and starts the preview, and the path deliver → fill → queueFrame feeds a bounded queue
 * that next() drains. For triggered or Bayer capture next() calls fetchOnDemand, which fills a
 * pool buffer itself under lock_. start must come before next. A camera that stops answering is
 * closed and reopened by later on-demand calls.
 */
#include "camera_feed.h"

#include <cstring>

namespace tarn::gst {

namespace {
// Longest single wait for an external trigger, so that a flush or a stop is
// seen promptly.
constexpr uint32_t kTriggerSliceMs = 200;
// How long a failed reopen waits before reporting Lost (less when the caller's wait is shorter); a
// flush ends the wait early.
constexpr auto kReopenPause = std::chrono::milliseconds(100);

// A zeroed frame-info record with StructSize set, as every QN_Usb2GetFrameInfo call here is given.
QN_FrameInfo blankInfo() {
    QN_FrameInfo i{};
    i.StructSize = sizeof i;
    return i;
}

// The colour picture of the whole sensor at a decimation, used for the capture record when opening
// before any shape is negotiated.
PictureShape fullSensor(uint32_t decimation) {
    return {PixelFormat::Bgr, QN_SENSOR_WIDTH / decimation, QN_SENSOR_HEIGHT / decimation};
}
}  // namespace

// Stops any preview, releases queued buffers and the pool reference, then releases the handle.
CameraFeed::~CameraFeed() { close(); }

bool CameraFeed::open(const CameraSettings& settings, std::string& error) {
    std::lock_guard g(lock_);
    settings_ = settings;
    // Already open: the new settings are kept but the current camera stays, even if its serial
    // differs.
    if (handle_) return true;
    if (reopenLocked()) return true;
    error = settings_.serial.empty() ? "no free camera" : "no free camera with serial " + settings_.serial;
    return false;
}

// Caller holds lock_. Uses the negotiated shape once start has set one, else the full sensor, and
// tries at most eight inits.
bool CameraFeed::reopenLocked() {
    const CapInfo cap = captureRecord(settings_, shape_.width ? shape_ : fullSensor(settings_.decimation));
    // The library opens the first free camera: keep the wrong ones open
    // while looking, so that the next open finds another.
    std::vector<CameraHandle> others;
    CameraHandle found = nullptr;
    for (int tries = 0; tries < 8 && !found; ++tries) {
        CameraHandle h = nullptr;
        uint32_t ordinal = 0;
        // An init failure means no further free camera, so the search ends; a handle it left
        // behind is released first.
        if (QN_Usb2Init("tarnsrc", &ordinal, &cap, &h) != QN_STATUS_OK) {
            if (h) QN_Usb2Uninit(&h);
            break;
        }
        char serial[QN_SERIAL_BUFFER_SIZE] = {};
        // With no serial asked for, the first camera wins; a serial that cannot be read counts as
        // a mismatch.
        if (settings_.serial.empty() || (QN_Usb2GetSerial(h, serial) == QN_STATUS_OK && settings_.serial == serial))
            found = h;
        else
            others.push_back(h);
    }
    for (CameraHandle& h : others) QN_Usb2Uninit(&h);
    if (!found) return false;
    handle_ = found;
    char serial[QN_SERIAL_BUFFER_SIZE] = {};
    // serial_ changes only when the read succeeds, so a failed read keeps the previous camera's
    // serial.
    if (QN_Usb2GetSerial(handle_, serial) == QN_STATUS_OK) serial_ = serial;
    // Every newly opened handle, including a reopened one, gets the current processing options.
    applyProcessingLocked();
    return true;
}

std::string CameraFeed::serial() const {
    std::lock_guard g(lock_);
    return serial_.empty() ? settings_.serial : serial_;
}

// Stop before close: stopLocked still needs the handle to stop the preview.
void CameraFeed::close() {
    std::lock_guard g(lock_);
    stopLocked();
    closeLocked();
}

void CameraFeed::closeLocked() {
    if (handle_) QN_Usb2Uninit(&handle_);
    handle_ = nullptr;
}

bool CameraFeed::isOpen() const {
    std::lock_guard g(lock_);
    return handle_ != nullptr;
}

bool CameraFeed::triggered() const {
    std::lock_guard g(lock_);
    return settings_.trigger;
}

void CameraFeed::applyProcessingLocked() {
    const CameraSettings& s = settings_;
    QN_Usb2ClearView(handle_, s.clearView);
    // The gamma table is turned on only when gamma differs from 1.0.
    QN_Usb2SetGammaValue(handle_, float(s.gamma), s.gamma != 1.0);
    QN_Usb2SetBw(handle_, s.blackWhite);
    QN_Usb2SharpPreview(handle_, s.sharpen);
    QN_Usb2MeanPreview(handle_, s.meanRemoval);
    QN_Usb2EmbossPreview(handle_, s.emboss);
    QN_Usb2EdgeDetectPreview(handle_, s.edgeDetect);
    QN_Usb2GaussBlurPreview(handle_, s.gaussBlur);
}

void CameraFeed::update(const CameraSettings& settings) {
    std::lock_guard g(lock_);
    settings_ = settings;
    if (!handle_) return;
    applyProcessingLocked();
    // The capture record is resent only while capturing, since shape_ is set by start.
    if (pool_) {
        const CapInfo rec = captureRecord(settings_, shape_);
        QN_Usb2SetCapInfo(handle_, &rec);
    }
}

bool CameraFeed::start(const PictureShape& shape, GstBufferPool* pool, std::string& error) {
    std::lock_guard g(lock_);
    // The preview callback gives only colour pictures, so triggered and Bayer capture must be
    // fetched on demand.
    const bool onDemand = settings_.trigger || shape.format == PixelFormat::Bayer;
    if (pool_ && pool == pool_ && shape == shape_ && onDemand == onDemand_ && settings_.trigger == triggerMode_)
        return true;
    stopLocked();
    shape_ = shape;
    pool_ = GST_BUFFER_POOL(gst_object_ref(pool));
    onDemand_ = onDemand;
    triggerMode_ = settings_.trigger;
    // Offsets continue across restarts: if nextOffset_ is 120, a preview frame with Sequence 5
    // gets offset 125.
    offsetBase_ = nextOffset_;
    // Counts the start as an arrival, so lastArrival does not report a time from before this
    // capture.
    arrived();
    if (onDemand_) {
        // One byte per raw sample and three per converted pixel: 640 x 480 gives 307200 and 921600
        // bytes.
        raw_.resize(std::size_t(shape.width) * shape.height);
        if (shape.format != PixelFormat::Bayer) rgb_.resize(raw_.size() * 3);
    }
    if (!handle_) return true;  // lost: next() reopens
    const CapInfo rec = captureRecord(settings_, shape_);
    if (QN_Usb2SetCapInfo(handle_, &rec) != QN_STATUS_OK) {
        error = "the camera refused a " + std::to_string(rec.Width) + " x " + std::to_string(rec.Height) + " window";
        return false;
    }
    if (onDemand_) return true;
    // The callback goes in before the preview starts, so the first frame is delivered.
    QN_Usb2SetFrameCallBack(handle_, &CameraFeed::onFrame, this);
    const int32_t status = QN_Usb2Start(handle_, "tarnsrc", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    if (status != QN_STATUS_OK) {
        error = "the preview did not start (status " + std::to_string(status) + ")";
        return false;
    }
    previewRunning_ = true;
    return true;
}

void CameraFeed::stop() {
    std::lock_guard g(lock_);
    stopLocked();
}

// The preview stops first so the callback cannot queue after the swap. Buffers are unreffed
// outside queueMutex_, and the pool reference is dropped last.
void CameraFeed::stopLocked() {
    if (previewRunning_) {
        QN_Usb2Stop(handle_);
        QN_Usb2SetFrameCallBack(handle_, nullptr, nullptr);
        previewRunning_ = false;
    }
    std::deque<Frame> left;
    {
        std::lock_guard q(queueMutex_);
        left.swap(queue_);
    }
    for (Frame& f : left) gst_buffer_unref(f.buffer);
    if (pool_) gst_object_unref(pool_);
    pool_ = nullptr;
}

void CameraFeed::setFlushing(bool on) {
    {
        std::lock_guard q(queueMutex_);
        flushing_ = on;
    }
    // Wakes both the queue wait in next() and the reopen pause in fetchOnDemand.
    queueChanged_.notify_all();
}

void CameraFeed::onFrame(unsigned char* rgb, void* user) { static_cast<CameraFeed*>(user)->deliver(rgb); }

// Runs on the library's capture thread without lock_.
void CameraFeed::deliver(const unsigned char* rgb) {
    QN_FrameInfo info = blankInfo();
    if (QN_Usb2GetFrameInfo(handle_, &info) != QN_STATUS_OK) return;
    // A frame of an earlier size, taken before a change reached the camera.
    if (info.Width != shape_.width || info.Height != shape_.height) return;
    arrived();
    GstBuffer* buffer = nullptr;
    GstBufferPoolAcquireParams params{};
    // Never blocks the capture thread on downstream: with no free buffer the frame is counted in
    // both counters and dropped.
    params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    if (gst_buffer_pool_acquire_buffer(pool_, &buffer, &params) != GST_FLOW_OK) {
        poolDrops_.fetch_add(1, std::memory_order_relaxed);
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    fill(buffer, rgb, false);
    queueFrame({buffer, info, offsetBase_ + info.Sequence});
}

void CameraFeed::queueFrame(Frame frame) {
    GstBuffer* old = nullptr;
    {
        std::lock_guard q(queueMutex_);
        // At kQueueDepth frames the oldest is dropped; its buffer is unreffed after the lock is
        // released.
        if (queue_.size() >= kQueueDepth) {
            old = queue_.front().buffer;
            queue_.pop_front();
        }
        queue_.push_back(frame);
    }
    queueChanged_.notify_one();
    if (old) {
        gst_buffer_unref(old);
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

// Source rows are packed (w bytes for Bayer, 3w otherwise), while destination rows use the 4-byte
// stride. For width 10 colour that is 30 bytes into a 32-byte row; for grey, 30 source bytes give
// 10 bytes in a 12-byte row.
void CameraFeed::fill(GstBuffer* buffer, const unsigned char* picture, bool bottomUp) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return;
    const uint32_t w = shape_.width, h = shape_.height, stride = rowStride(shape_);
    const std::size_t srcRow = shape_.format == PixelFormat::Bayer ? w : std::size_t(w) * 3;
    for (uint32_t y = 0; y < h; ++y) {
        // bottomUp reads source rows in reverse, so the last source row becomes the first buffer
        // row.
        const unsigned char* src = picture + srcRow * (bottomUp ? h - 1 - y : y);
        unsigned char* dst = map.data + std::size_t(stride) * y;
        if (shape_.format == PixelFormat::Gray8) {
            // A grey picture has three equal channels.
            for (uint32_t x = 0; x < w; ++x) dst[x] = src[3 * x + 1];
        } else {
            std::memcpy(dst, src, srcRow);
        }
    }
    gst_buffer_unmap(buffer, &map);
}

CameraFeed::Result CameraFeed::next(Frame& frame, std::chrono::milliseconds wait) {
    bool onDemand;
    {
        std::lock_guard g(lock_);
        // With no running preview (never started, or lost), the on-demand path runs, and it is the
        // one that reopens.
        onDemand = onDemand_ || !previewRunning_;
    }
    if (onDemand) return fetchOnDemand(frame, wait);
    std::unique_lock q(queueMutex_);
    queueChanged_.wait_for(q, wait, [&] { return flushing_ || !queue_.empty(); });
    // A flush wins even when frames are queued.
    if (flushing_) return Result::Flushing;
    if (queue_.empty()) return Result::Waiting;
    frame = queue_.front();
    queue_.pop_front();
    q.unlock();
    std::lock_guard g(lock_);
    // Keeps the offset counter in step for later restarts and on-demand frames.
    nextOffset_ = frame.offset + 1;
    return Result::Frame;
}

CameraFeed::Result CameraFeed::fetchOnDemand(Frame& frame, std::chrono::milliseconds wait) {
    GstBufferPool* pool;
    {
        std::lock_guard g(lock_);
        if (!pool_) return Result::Flushing;
        // A reference of its own, so a concurrent stop may drop pool_ while this waits for a
        // buffer.
        pool = GST_BUFFER_POOL(gst_object_ref(pool_));
    }
    // Outside the lock: this waits while downstream holds every buffer.
    GstBuffer* buffer = nullptr;
    const GstFlowReturn acquired = gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr);
    gst_object_unref(pool);
    // Acquisition fails on a flushing or inactive pool, which is reported as Flushing.
    if (acquired != GST_FLOW_OK) return Result::Flushing;

    std::unique_lock g(lock_);
    auto giveUp = [&](Result r) {
        gst_buffer_unref(buffer);
        return r;
    };
    if (!handle_ || lost_) {
        if (handle_ || !reopenLocked()) {
            g.unlock();
            std::unique_lock q(queueMutex_);
            // lock_ is released during the pause so that start, stop or update can proceed.
            queueChanged_.wait_for(q, std::min<std::chrono::milliseconds>(wait, kReopenPause),
                                   [&] { return flushing_; });
            return giveUp(flushing_ ? Result::Flushing : Result::Lost);
        }
        lost_ = false;
        const CapInfo rec = captureRecord(settings_, shape_);
        QN_Usb2SetCapInfo(handle_, &rec);
        if (!onDemand_) {
            // The preview came back with the camera: frames flow again from
            // its callback.
            QN_Usb2SetFrameCallBack(handle_, &CameraFeed::onFrame, this);
            previewRunning_ = QN_Usb2Start(handle_, "tarnsrc", 0, 0, 0, -1, -1, nullptr, 0, 0, 0) == QN_STATUS_OK;
            // The pool buffer is returned: after this, next() reads frames from the queue the
            // callback fills.
            return giveUp(Result::Waiting);
        }
    }
    CapInfo rec = captureRecord(settings_, shape_);
    // raw_ was sized to width x height by start.
    rec.Buffer = raw_.data();
    int32_t status;
    if (triggerMode_) {
        uint32_t triggered = 0;
        // Wait 50 ms gives a 50 ms slice, 0 gives 1 ms, and 1000 is capped at 200 ms.
        const auto slice = std::min<uint32_t>(kTriggerSliceMs, uint32_t(std::max<int64_t>(1, wait.count())));
        status = QN_Usb2GetOneFrameByExternal(handle_, &rec, slice, &triggered);
        if (status == QN_STATUS_OK && !triggered) return giveUp(Result::Waiting);
        if (status != QN_STATUS_OK) {
            // No trigger within the slice, unless the camera stopped answering.
            uint32_t answer = 0;
            // The probe tells a missed trigger from a silent camera: if it answers, the result is
            // Waiting, otherwise the camera counts as lost.
            if (QN_Usb2BitOperation(handle_, 0, &answer) == QN_STATUS_OK) return giveUp(Result::Waiting);
        }
    } else {
        status = QN_Usb2GetRawData(handle_, &rec);
    }
    if (status != QN_STATUS_OK) {
        // Closing and marking lost makes the next call try a reopen.
        closeLocked();
        lost_ = true;
        return giveUp(Result::Lost);
    }
    arrived();
    frame.info = blankInfo();
    // The return is ignored; on failure the blank record stays.
    QN_Usb2GetFrameInfo(handle_, &frame.info);
    if (shape_.format == PixelFormat::Bayer) {
        fill(buffer, raw_.data(), false);
    } else {
        // The caller-buffer conversion writes bottom-up rows.
        QN_Usb2ConvertRawToRgb(handle_, raw_.data(), shape_.width, shape_.height, rgb_.data(), 0);
        fill(buffer, rgb_.data(), true);
    }
    frame.buffer = buffer;
    // On-demand frames are numbered from the shared counter, one after another.
    frame.offset = nextOffset_++;
    return Result::Frame;
}

}  // namespace tarn::gst
