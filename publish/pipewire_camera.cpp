/*
 * Publishes a camera's frames as a PipeWire video source node, with exposure and red, green and
 * blue gains as controls a consumer can read and change. create() builds the thread loop, context,
 * core and output stream under the loop's lock, announces BGR (plus I420 and YUY2 when both sides
 * are even) at one fixed size together with the control params, and starts the loop thread last.
 * offer() on the capture thread copies each frame into a single pending buffer under frameMutex
 * and signals an event; onWake starts a graph cycle while streaming, and process() swaps pending
 * with working and fills a dequeued buffer in the negotiated format. A frame that arrives before
 * the previous one was processed replaces it and is counted as dropped. Controls change from
 * consumers through Props params (propsChanged) or from the program through setControls(); either
 * republishes descriptions and values when something differs.
 */
#include "pipewire_camera.h"

#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "pixel_convert.h"

namespace tarn::publish {

namespace {

// Control ids: exposure is PipeWire's own; the gains have no standard id.
constexpr uint32_t kPropRedGain = SPA_PROP_START_CUSTOM + 1;
constexpr uint32_t kPropGreenGain = SPA_PROP_START_CUSTOM + 2;
constexpr uint32_t kPropBlueGain = SPA_PROP_START_CUSTOM + 3;

// pw_init runs once per process, however many cameras are created.
std::once_flag pipewireInit;

// Four lowercase hex digits after "0x": 0x8088 gives "0x8088"; the 8 bytes hold the 6 characters
// and the terminator.
std::string hexId(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

}  // namespace

// Keeps letters, digits, '-', '_' and '.', and turns every other byte into '_': serial "A1 b/2"
// gives "tarn-A1_b_2"; an empty serial gives "tarn-".
std::string nodeNameOf(const std::string& serial) {
    std::string name = "tarn-";
    for (const char c : serial)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    return name;
}

// State shared by three threads: the capture thread (offer), the loop thread (callbacks) and the
// controlling thread (setControls, stats).
struct PipeWireCamera::Impl {
    Options options;
    std::string nodeName;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_source* wake = nullptr;

    // Hand-over from the capture thread.
    std::mutex frameMutex;
    // One frame of width * height * 3 bytes; a second offer before process() runs overwrites it.
    std::vector<uint8_t> pending;  // guarded by frameMutex
    QN_FrameInfo pendingInfo{};    // guarded by frameMutex
    bool hasPending = false;       // guarded by frameMutex
    // Swapped with pending, so converting into a PipeWire buffer happens without holding
    // frameMutex.
    std::vector<uint8_t> working;  // the loop thread's
    QN_FrameInfo workingInfo{};

    // Loop thread (or under the loop's lock).
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    // The values last published to consumers; setControls stores them already clamped.
    ControlValues controls;

    // Read by offer() and onWake without the loop's lock, hence atomic.
    std::atomic<bool> streaming{false};
    std::atomic<uint64_t> offered{0}, delivered{0}, dropped{0};

    // I420 and YUY2 share chroma between pixel pairs, so they are offered only when width and
    // height are both even.
    bool yuvOffered() const { return options.width % 2 == 0 && options.height % 2 == 0; }

    // The loop thread is stopped first so no callback runs during teardown; the loop goes last
    // because the event source and context live on it. Each step is guarded, so a create() that
    // failed partway unwinds only what it made.
    ~Impl() {
        if (loop) pw_thread_loop_stop(loop);
        if (stream) pw_stream_destroy(stream);
        if (wake) pw_loop_destroy_source(pw_thread_loop_get_loop(loop), wake);
        if (core) pw_core_disconnect(core);
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }

    // One format at the fixed size; the rate is a range of 0 to 1000 per second with options.rate
    // as the preferred value.
    const spa_pod* formatPod(spa_pod_builder& b, spa_video_format f) const {
        spa_rectangle size = SPA_RECTANGLE(options.width, options.height);
        spa_fraction rate = SPA_FRACTION(options.rate, 1), least = SPA_FRACTION(0, 1), most = SPA_FRACTION(1000, 1);
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(f),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
            SPA_POD_CHOICE_RANGE_Fraction(&rate, &least, &most)));
    }

    // The control's type is an int range from 0 to max whose default is the current value.
    static const spa_pod* propInfoPod(spa_pod_builder& b, uint32_t id, const char* name, int value, int max) {
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id, SPA_POD_Id(id), SPA_PROP_INFO_name,
            SPA_POD_String(name), SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Int(value, 0, max)));
    }

    // exposure fits an int because it never exceeds kMaxExposure.
    const spa_pod* propsPod(spa_pod_builder& b) const {
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_exposure, SPA_POD_Int(int(controls.exposure)),
            kPropRedGain, SPA_POD_Int(controls.gain[0]), kPropGreenGain, SPA_POD_Int(controls.gain[1]), kPropBlueGain,
            SPA_POD_Int(controls.gain[2])));
    }

    // The controls' descriptions and values: PipeWire replaces each id's
    // params as a whole, so both go together.
    uint32_t controlPods(spa_pod_builder& b, const spa_pod** out) const {
        out[0] = propInfoPod(b, SPA_PROP_exposure, "Exposure", int(controls.exposure), int(kMaxExposure));
        out[1] = propInfoPod(b, kPropRedGain, "Red gain", controls.gain[0], kMaxGain);
        out[2] = propInfoPod(b, kPropGreenGain, "Green gain", controls.gain[1], kMaxGain);
        out[3] = propInfoPod(b, kPropBlueGain, "Blue gain", controls.gain[2], kMaxGain);
        out[4] = propsPod(b);
        return 5;
    }

    // Must run on the loop thread or under the loop's lock: propsChanged runs on the loop thread
    // and setControls takes the lock. The five pods fit the 2048 bytes.
    void publishControls() {
        uint8_t storage[2048];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_pod* params[5];
        const uint32_t n = controlPods(b, params);
        pw_stream_update_params(stream, params, n);
    }

    // Only the STREAMING state lets offer() take frames and onWake start cycles.
    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<Impl*>(data);
        self->streaming = state == PW_STREAM_STATE_STREAMING;
    }

    // A null Format means the format was cleared and resets it; a null Props is ignored.
    static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (id == SPA_PARAM_Format) self->formatChanged(param);
        if (id == SPA_PARAM_Props && param) self->propsChanged(param);
    }

    // format is reset first, so a parse failure, unknown format or wrong size leaves it UNKNOWN
    // and process() queues empty chunks.
    void formatChanged(const spa_pod* param) {
        format = SPA_VIDEO_FORMAT_UNKNOWN;
        if (!param) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        const uint32_t w = options.width, h = options.height;
        uint32_t stride = 0, size = 0;
        // For 640x480: BGR stride 1920, size 921600; I420 stride 640 (the luma plane), size
        // 460800; YUY2 stride 1280, size 614400.
        switch (info.format) {
            case SPA_VIDEO_FORMAT_BGR:
                stride = w * 3;
                size = stride * h;
                break;
            case SPA_VIDEO_FORMAT_I420:
                stride = w;
                size = w * h * 3 / 2;
                break;
            case SPA_VIDEO_FORMAT_YUY2:
                stride = w * 2;
                size = stride * h;
                break;
            default:
                return;
        }
        // Only the size create() announced is accepted.
        if (info.size.width != w || info.size.height != h) return;
        format = info.format;
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_pod* params[2];
        // Asks for 4 buffers (2 to 8) of one block each, exactly one frame big, in memfd or plain
        // memory, plus a header meta that carries each frame's time and sequence.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(int(size)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(int(stride)), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
        pw_stream_update_params(stream, params, 2);
    }

    // Starts from the current values, so properties the consumer leaves out keep theirs.
    void propsChanged(const spa_pod* param) {
        if (!spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props)) return;
        ControlValues next = controls;
        const auto* object = reinterpret_cast<const spa_pod_object*>(param);
        const spa_pod_prop* prop;
        SPA_POD_OBJECT_FOREACH(object, prop) {
            double value;
            int32_t i;
            float f;
            // Accepts int, float or double values; a property of any other type is skipped.
            if (spa_pod_get_int(&prop->value, &i) == 0)
                value = i;
            else if (spa_pod_get_float(&prop->value, &f) == 0)
                value = f;
            else if (spa_pod_get_double(&prop->value, &value) != 0)
                continue;
            // Clamps to 0..max and adds 0.5 so the integer conversion rounds: gain 12.6 gives 13,
            // 12.4 gives 12, -3 gives 0, and exposure 1e6 gives 65535.
            const auto clamp = [&](double max) { return std::clamp(value, 0.0, max) + 0.5; };
            switch (prop->key) {
                case SPA_PROP_exposure:
                    next.exposure = uint32_t(clamp(kMaxExposure));
                    break;
                case kPropRedGain:
                    next.gain[0] = uint8_t(clamp(kMaxGain));
                    break;
                case kPropGreenGain:
                    next.gain[1] = uint8_t(clamp(kMaxGain));
                    break;
                case kPropBlueGain:
                    next.gain[2] = uint8_t(clamp(kMaxGain));
                    break;
                default:
                    break;
            }
        }
        // Nothing is republished or reported when the request changes nothing.
        if (next == controls) return;
        controls = next;
        // Republishing lets the consumer see the clamped values; onControls then runs on the loop
        // thread.
        publishControls();
        if (options.onControls) options.onControls(next);
    }

    // A new frame is waiting: one graph cycle.
    static void onWake(void* data, uint64_t) {
        auto* self = static_cast<Impl*>(data);
        // As the graph's driver the node starts a cycle itself; nothing happens while not
        // streaming.
        if (self->streaming) pw_stream_trigger_process(self->stream);
    }

    static void onProcess(void* data) { static_cast<Impl*>(data)->process(); }

    void process() {
        {
            std::lock_guard g(frameMutex);
            // Without a new frame the cycle returns before dequeuing, so no buffer is used.
            if (!hasPending) return;
            pending.swap(working);
            workingInfo = pendingInfo;
            hasPending = false;
        }
        // The frame swapped out above is lost then, and counted as dropped.
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b) {  // every buffer still with the consumers
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        spa_buffer* buf = b->buffer;
        spa_data& d = buf->datas[0];
        const uint32_t w = options.width, h = options.height;
        uint32_t stride = 0, size = 0;
        // Without mapped data size stays 0 and an empty chunk is queued.
        if (d.data) {
            auto* dst = static_cast<uint8_t*>(d.data);
            switch (format) {
                case SPA_VIDEO_FORMAT_BGR:
                    stride = w * 3;
                    size = stride * h;
                    if (size <= d.maxsize) std::memcpy(dst, working.data(), size);
                    break;
                case SPA_VIDEO_FORMAT_I420:
                    stride = w;
                    size = w * h * 3 / 2;
                    if (size <= d.maxsize) bgrToI420(working.data(), w, h, dst);
                    break;
                case SPA_VIDEO_FORMAT_YUY2:
                    stride = w * 2;
                    size = stride * h;
                    if (size <= d.maxsize) bgrToYuy2(working.data(), w, h, dst, stride);
                    break;
                default:
                    break;
            }
        }
        // A buffer too small for the frame is also queued empty rather than overrun.
        if (size > d.maxsize) size = 0;
        d.chunk->offset = 0;
        d.chunk->stride = int32_t(stride);
        d.chunk->size = size;
        // Present when the consumer accepted the header meta: pts carries MonotonicNs and seq the
        // frame's sequence.
        if (auto* header = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
            header->flags = 0;
            header->offset = 0;
            header->pts = workingInfo.MonotonicNs;
            header->dts_offset = 0;
            header->seq = workingInfo.Sequence;
        }
        // Queued even when empty, so the buffer goes back to the stream; only filled ones count as
        // delivered.
        pw_stream_queue_buffer(stream, b);
        if (size) delivered.fetch_add(1, std::memory_order_relaxed);
    }
};

namespace {

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    // The version tells PipeWire which fields of the table are set.
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &PipeWireCamera::Impl::onStateChanged;
    e.param_changed = &PipeWireCamera::Impl::onParamChanged;
    e.process = &PipeWireCamera::Impl::onProcess;
    return e;
}();

}  // namespace

PipeWireCamera::PipeWireCamera(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PipeWireCamera::~PipeWireCamera() = default;

std::unique_ptr<PipeWireCamera> PipeWireCamera::create(Options options, std::string& error) {
    // Rejects a zero size, or a side larger than four times the sensor's.
    if (!options.width || !options.height || options.width > QN_SENSOR_WIDTH * 4 ||
        options.height > QN_SENSOR_HEIGHT * 4) {
        error = "no picture size for the PipeWire camera";
        return nullptr;
    }
    std::call_once(pipewireInit, [] { pw_init(nullptr, nullptr); });
    auto impl = std::make_unique<Impl>();
    Impl& s = *impl;
    s.options = std::move(options);
    // Kept within the 1 to 1000 range formatPod announces.
    s.options.rate = std::clamp<uint32_t>(s.options.rate, 1, 1000);
    s.controls = s.options.controls;
    s.nodeName = nodeNameOf(s.options.camera.serial);
    // Both buffers hold top-down BGR at stride width * 3, exactly what offer() copies.
    const std::size_t bytes = std::size_t(s.options.width) * s.options.height * 3;
    s.pending.resize(bytes);
    s.working.resize(bytes);

    s.loop = pw_thread_loop_new(("tarn-pw-" + s.options.camera.serial).c_str(), nullptr);
    if (!s.loop) {
        error = "cannot start a PipeWire loop";
        return nullptr;
    }
    // Set-up runs under the loop's lock; Unlock releases it on every return, and because it leaves
    // scope first, Impl's destructor tears down a failed set-up unlocked.
    pw_thread_loop_lock(s.loop);
    struct Unlock {
        pw_thread_loop* loop;
        ~Unlock() { pw_thread_loop_unlock(loop); }
    };
    {
        Unlock unlock{s.loop};
        s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
        if (!s.context) {
            error = "cannot create a PipeWire context";
            return nullptr;
        }
        s.core = pw_context_connect(s.context, nullptr, 0);
        if (!s.core) {
            // errno is read right after the failed connect, before anything else can change it.
            error = std::string("no PipeWire daemon to connect to: ") + std::strerror(errno);
            return nullptr;
        }
        const CameraIdentity& cam = s.options.camera;
        const std::string description = cam.model + " " + cam.serial;
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
            PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, s.nodeName.c_str(), PW_KEY_NODE_DESCRIPTION,
            description.c_str(), PW_KEY_NODE_NICK, cam.model.c_str(), PW_KEY_DEVICE_SERIAL, cam.serial.c_str(),
            PW_KEY_DEVICE_VENDOR_ID, hexId(cam.vendorId).c_str(), nullptr);
        if (cam.productId) pw_properties_set(props, PW_KEY_DEVICE_PRODUCT_ID, hexId(cam.productId).c_str());
        s.stream = pw_stream_new(s.core, s.nodeName.c_str(), props);
        if (!s.stream) {
            error = "cannot create the PipeWire stream";
            return nullptr;
        }
        // &s stays valid: Impl lives on the heap and only its owning pointer moves into
        // PipeWireCamera.
        pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);
        s.wake = pw_loop_add_event(pw_thread_loop_get_loop(s.loop), &Impl::onWake, &s);

        uint8_t storage[4096];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        // At most 3 formats and 5 control pods: 8.
        const spa_pod* params[8];
        uint32_t n = 0;
        params[n++] = s.formatPod(b, SPA_VIDEO_FORMAT_BGR);
        if (s.yuvOffered()) {
            params[n++] = s.formatPod(b, SPA_VIDEO_FORMAT_I420);
            params[n++] = s.formatPod(b, SPA_VIDEO_FORMAT_YUY2);
        }
        n += s.controlPods(b, params + n);
        // DRIVER makes this node time the graph through onWake; MAP_BUFFERS maps memfd buffers so
        // process() finds data set.
        const int res = pw_stream_connect(
            s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, n);
        if (res < 0) {
            error = std::string("PipeWire refused the camera node: ") + spa_strerror(res);
            return nullptr;
        }
        // No callback can run before the loop thread starts, so everything above is in place
        // first.
        if (pw_thread_loop_start(s.loop) < 0) {
            error = "cannot start the PipeWire loop thread";
            return nullptr;
        }
    }
    return std::unique_ptr<PipeWireCamera>(new PipeWireCamera(std::move(impl)));
}

void PipeWireCamera::offer(const unsigned char* bgr, const QN_FrameInfo& info) {
    Impl& s = *impl_;
    // Frames of another size, null frames and frames while nobody streams are ignored and not
    // counted as offered.
    if (!bgr || info.Width != s.options.width || info.Height != s.options.height) return;
    if (!s.streaming.load(std::memory_order_relaxed)) return;
    s.offered.fetch_add(1, std::memory_order_relaxed);
    bool overwrote;
    {
        std::lock_guard g(s.frameMutex);
        // A frame still pending never reached process(): it is replaced and counted as dropped.
        overwrote = s.hasPending;
        std::memcpy(s.pending.data(), bgr, s.pending.size());
        s.pendingInfo = info;
        s.hasPending = true;
    }
    if (overwrote) s.dropped.fetch_add(1, std::memory_order_relaxed);
    // Signalled after frameMutex is released, so process() never waits on the capture thread's
    // copy.
    pw_loop_signal_event(pw_thread_loop_get_loop(s.loop), s.wake);
}

OutletStats PipeWireCamera::stats() const {
    OutletStats st;
    st.offered = impl_->offered.load();
    st.delivered = impl_->delivered.load();
    st.dropped = impl_->dropped.load();
    // The stream tells only whether it is streaming, so at most one consumer is reported.
    st.consumers = impl_->streaming.load() ? 1 : 0;
    return st;
}

void PipeWireCamera::setControls(const ControlValues& values) {
    Impl& s = *impl_;
    // controls and the stream's params belong to the loop thread, hence its lock.
    pw_thread_loop_lock(s.loop);
    // Compares the unclamped request with the stored values, then stores them clamped: exposure
    // 70000 becomes 65535. Unlike a consumer's change, onControls is not called.
    if (!(values == s.controls)) {
        s.controls = values;
        s.controls.exposure = std::min(values.exposure, kMaxExposure);
        for (auto& g : s.controls.gain) g = std::min(g, kMaxGain);
        s.publishControls();
    }
    pw_thread_loop_unlock(s.loop);
}

std::string PipeWireCamera::nodeName() const { return impl_->nodeName; }

}  // namespace tarn::publish
