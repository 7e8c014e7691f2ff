/*
 * A live push source that captures a camera's frames through CameraFeed and pushes them as BGR,
 * GRAY8 or Bayer video. Properties live in CameraSettings under a lock and are passed whole to the
 * feed on every change. Changes to decimation, black-white mode or offset parity mark the pad for
 * renegotiation. Negotiation bounds size and frame-rate by the settings, fixates to the whole
 * decimated sensor at its nominal rate, and stores the picture shape for allocation and capture.
 * create observes every frame to measure the camera's period, thins frames to a lower negotiated
 * rate, stamps them, and watches for a lost camera and for back-pressure.
 */
#include "tarn_src.h"

#include <gst/video/video.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "camera_feed.h"
#include "camera_settings.h"

GST_DEBUG_CATEGORY_STATIC(tarn_src_debug);
#define GST_CAT_DEFAULT tarn_src_debug

namespace {

using tarn::gst::CameraFeed;
using tarn::gst::CameraSettings;
using tarn::gst::PictureShape;
using tarn::gst::PixelFormat;
using Clock = std::chrono::steady_clock;

// Buffers in flight at most: what downstream may hold plus the feed's queue.
constexpr guint kPoolBuffers = 16;
// Without a frame for this long a free-running camera counts as lost.
constexpr auto kLossAfter = std::chrono::seconds(2);
// How long one wait for a frame lasts before create checks again for loss and back-pressure, so a
// loss is noticed within about this much after the limit passes.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);
// The first latency answer uses the bus rate until a period has been measured.
using tarn::gst::kBusBytesPerSecond;

// runningTimeOf reads this together with the pipeline clock to shift frame times from the
// monotonic clock onto the pipeline clock.
int64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * GST_SECOND + ts.tv_nsec;
}

// What the streaming thread knows about the stream; only it touches these,
// except the atomics (read by latency queries on any thread).
struct StreamState {
    // Set by setCaps; gives decideAllocation its buffer size and feed.start the picture to
    // capture.
    PictureShape shape;
    // Width times height, used by the latency estimate before any period has been measured.
    std::atomic<uint64_t> samples{0};  // of the negotiated picture
    // lastOffset, lastMonotonicNs and haveLast describe the previous frame observe saw, delivered
    // or skipped. haveLast stays false until the first frame after start.
    uint64_t lastOffset = 0;
    int64_t lastMonotonicNs = 0;
    bool haveLast = false;
    // Buffers delivered since start, for the QoS statistics.
    uint64_t processed = 0;
    // The feed's dropped count already reported, so each warning names only the new drops.
    uint64_t reportedDrops = 0;
    // Set once the loss warning is posted. It keeps the camera counted as lost until a frame
    // arrives.
    bool lossReported = false;
    bool backPressureReported = false;  // for the frames since the last one delivered
    // The feed's pool-drop count at the last delivered frame; a rise since then means
    // back-pressure.
    uint64_t poolDropsSeen = 0;
    // When create last got a frame from the feed, or when it first began waiting.
    Clock::time_point lastFrame;
    // Smoothed camera period in ns. It stays 0 until two frames with rising offsets and times have
    // been seen.
    std::atomic<int64_t> periodNs{0};
    // A fixed rate below the camera's, delivered by skipping frames: the
    // frame time due next, and the frames skipped for it.
    int rateN = 0, rateD = 1;
    // True only when the negotiated rate is below the nominal one; due then leaves frames out.
    bool thinning = false;
    // A value of 0 means no frame has been due yet, so the next frame starts the schedule.
    int64_t dueNs = 0;
    // Set by observe on a gap in offsets; the next delivered buffer carries DISCONT.
    bool discontPending = false;
    // Counted in create for every frame left out, and read by the skipped-frames property.
    std::atomic<uint64_t> skipped{0};
    // Why the last caps were refused, for the element's error.
    std::string refusal;
};

// There is one per element, allocated in init and deleted in finalize. The lock guards only
// settings; timeoutMs is atomic so create can read it without the lock.
struct SourceState {
    std::mutex lock;
    CameraSettings settings;  // guarded by lock; the properties
    std::atomic<uint32_t> timeoutMs{0};
    // Receives settings from property setters on any thread while the streaming thread captures
    // from it.
    CameraFeed feed;
    StreamState stream;
};

// PROP_0 keeps id 0 unused, because GObject property ids start at 1.
enum {
    PROP_0,
    PROP_SERIAL,
    PROP_EXPOSURE,
    PROP_GAIN_RED,
    PROP_GAIN_GREEN,
    PROP_GAIN_BLUE,
    PROP_OFFSET_X,
    PROP_OFFSET_Y,
    PROP_DECIMATION,
    PROP_CLEAR_VIEW,
    PROP_GAMMA,
    PROP_BLACK_WHITE,
    PROP_SHARPEN,
    PROP_MEAN_REMOVAL,
    PROP_EMBOSS,
    PROP_EDGE_DETECT,
    PROP_GAUSS_BLUR,
    PROP_TRIGGER,
    PROP_TIMEOUT,
    PROP_DROPPED,
    PROP_SKIPPED,
};

// The widest caps the element can ever give; cameraCaps narrows them to the current settings.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) { BGR, GRAY8 }, width = (int) [ 1, 2048 ], "
                    "height = (int) [ 1, 1536 ], framerate = (fraction) [ 0/1, MAX ]; "
                    "video/x-bayer, format = (string) { rggb, grbg, gbrg, bggr }, width = (int) [ 1, 2048 ], "
                    "height = (int) [ 1, 1536 ], framerate = (fraction) [ 0/1, MAX ]"));

}  // namespace

// state is created in gst_tarn_src_init and deleted in finalize.
struct _GstTarnSrc {
    GstPushSrc parent;
    SourceState* state;
};

G_DEFINE_TYPE(GstTarnSrc, gst_tarn_src, GST_TYPE_PUSH_SRC)

namespace {

SourceState& stateOf(gpointer object) { return *GST_TARN_SRC(object)->state; }

// Returns a copy taken under the lock, so callers see one consistent set without holding the lock.
CameraSettings settingsOf(SourceState& s) {
    std::lock_guard g(s.lock);
    return s.settings;
}

// The centred value -1, like any negative offset, counts as 0 and so as an even position.
uint32_t offsetFor(int32_t offset) { return offset < 0 ? 0u : uint32_t(offset); }

// Edits settings under the lock, keeping copies from before and after. The feed is then updated
// outside the lock with the whole new set. A refused decimation, a timeout change and an unknown
// id all return before the feed is updated.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    SourceState& s = stateOf(object);
    CameraSettings before, after;
    {
        std::lock_guard g(s.lock);
        before = s.settings;
        CameraSettings& c = s.settings;
        switch (id) {
            case PROP_SERIAL:
                c.serial = g_value_get_string(value) ? g_value_get_string(value) : "";
                break;
            case PROP_EXPOSURE:
                c.exposure = g_value_get_uint(value);
                break;
            case PROP_GAIN_RED:
                c.gain[0] = uint8_t(g_value_get_uint(value));
                break;
            case PROP_GAIN_GREEN:
                c.gain[1] = uint8_t(g_value_get_uint(value));
                break;
            case PROP_GAIN_BLUE:
                c.gain[2] = uint8_t(g_value_get_uint(value));
                break;
            case PROP_OFFSET_X:
                c.offsetX = g_value_get_int(value);
                break;
            case PROP_OFFSET_Y:
                c.offsetY = g_value_get_int(value);
                break;
            case PROP_DECIMATION: {
                const guint d = g_value_get_uint(value);
                // A refused value leaves the settings as they were.
                if (d != 1 && d != 2 && d != 4 && d != 8) {
                    GST_WARNING_OBJECT(object, "decimation %u refused: 1, 2, 4 or 8", d);
                    return;
                }
                c.decimation = d;
                break;
            }
            case PROP_CLEAR_VIEW:
                c.clearView = g_value_get_boolean(value);
                break;
            case PROP_GAMMA:
                c.gamma = g_value_get_double(value);
                break;
            case PROP_BLACK_WHITE:
                c.blackWhite = g_value_get_boolean(value);
                break;
            case PROP_SHARPEN:
                c.sharpen = g_value_get_boolean(value);
                break;
            case PROP_MEAN_REMOVAL:
                c.meanRemoval = g_value_get_boolean(value);
                break;
            case PROP_EMBOSS:
                c.emboss = g_value_get_boolean(value);
                break;
            case PROP_EDGE_DETECT:
                c.edgeDetect = g_value_get_boolean(value);
                break;
            case PROP_GAUSS_BLUR:
                c.gaussBlur = g_value_get_boolean(value);
                break;
            case PROP_TRIGGER:
                c.trigger = g_value_get_boolean(value);
                break;
            case PROP_TIMEOUT:
                // The timeout is not part of settings, so it touches neither the feed nor the
                // caps.
                s.timeoutMs = g_value_get_uint(value);
                return;
            default:
                G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
                return;
        }
        after = s.settings;
    }
    s.feed.update(after);
    // Changes of the picture's size or format go through caps negotiation.
    const bool phaseMoved = ((offsetFor(before.offsetX) ^ offsetFor(after.offsetX)) & 1) ||
                            ((offsetFor(before.offsetY) ^ offsetFor(after.offsetY)) & 1);
    // Each of these changes the format name or size limits that cameraCaps offers, so the pad must
    // negotiate again.
    if (before.decimation != after.decimation || before.blackWhite != after.blackWhite || phaseMoved)
        gst_pad_mark_reconfigure(GST_BASE_SRC_PAD(object));
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    SourceState& s = stateOf(object);
    // These three come from atomics or the feed, without taking the settings lock.
    if (id == PROP_TIMEOUT) return g_value_set_uint(value, s.timeoutMs);
    if (id == PROP_DROPPED) return g_value_set_uint64(value, s.feed.dropped());
    if (id == PROP_SKIPPED) return g_value_set_uint64(value, s.stream.skipped.load());
    const CameraSettings c = settingsOf(s);
    switch (id) {
        case PROP_SERIAL:
            // An empty serial reads back as NULL, the property's default.
            g_value_set_string(value, c.serial.empty() ? nullptr : c.serial.c_str());
            break;
        case PROP_EXPOSURE:
            g_value_set_uint(value, c.exposure);
            break;
        case PROP_GAIN_RED:
            g_value_set_uint(value, c.gain[0]);
            break;
        case PROP_GAIN_GREEN:
            g_value_set_uint(value, c.gain[1]);
            break;
        case PROP_GAIN_BLUE:
            g_value_set_uint(value, c.gain[2]);
            break;
        case PROP_OFFSET_X:
            g_value_set_int(value, c.offsetX);
            break;
        case PROP_OFFSET_Y:
            g_value_set_int(value, c.offsetY);
            break;
        case PROP_DECIMATION:
            g_value_set_uint(value, c.decimation);
            break;
        case PROP_CLEAR_VIEW:
            g_value_set_boolean(value, c.clearView);
            break;
        case PROP_GAMMA:
            g_value_set_double(value, c.gamma);
            break;
        case PROP_BLACK_WHITE:
            g_value_set_boolean(value, c.blackWhite);
            break;
        case PROP_SHARPEN:
            g_value_set_boolean(value, c.sharpen);
            break;
        case PROP_MEAN_REMOVAL:
            g_value_set_boolean(value, c.meanRemoval);
            break;
        case PROP_EMBOSS:
            g_value_set_boolean(value, c.emboss);
            break;
        case PROP_EDGE_DETECT:
            g_value_set_boolean(value, c.edgeDetect);
            break;
        case PROP_GAUSS_BLUR:
            g_value_set_boolean(value, c.gaussBlur);
            break;
        case PROP_TRIGGER:
            g_value_set_boolean(value, c.trigger);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

// A rate as a fraction GStreamer keeps exactly enough, never above rate.
void rateFraction(double rate, int& n, int& d) {
    gst_util_double_to_fraction(rate, &n, &d);
    // The fraction may round above rate. In that case the numerator drops by one: had 29.98 come
    // back as 30/1, it would become 29/1. A numerator of 1 is kept as it is.
    if (double(n) / d > rate && n > 1) --n;
}

// Every picture the settings allow, at any rate up to what the smallest one
// can do (a larger picture's own limit is checked when the caps are set).
GstCaps* cameraCaps(const CameraSettings& c) {
    // Decimation divides the sensor's size, so each dimension's upper bound shrinks with it, while
    // the lower bound stays 1.
    const int maxW = int(QN_SENSOR_WIDTH / c.decimation), maxH = int(QN_SENSOR_HEIGHT / c.decimation);
    // A centred window starts at even coordinates, as the sensor's mosaic does.
    const char* bayer = tarn::gst::bayerFormatName(offsetFor(c.offsetX), offsetFor(c.offsetY));
    int n = 0, d = 1;
    // The nominal rate of a 1×1 picture is the fastest the exposure allows, and it becomes the top
    // of every framerate range.
    rateFraction(tarn::gst::nominalRate(1, 1, c.exposure), n, d);
    // The raw structure offers GRAY8 or BGR depending on black-white, never both, while the Bayer
    // structure carries the single order that matches the current offsets.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, c.blackWhite ? "GRAY8" : "BGR", "width",
                                        GST_TYPE_INT_RANGE, 1, maxW, "height", GST_TYPE_INT_RANGE, 1, maxH, "framerate",
                                        GST_TYPE_FRACTION_RANGE, 0, 1, n, d, nullptr);
    gst_caps_append(caps, gst_caps_new_simple("video/x-bayer", "format", G_TYPE_STRING, bayer, "width",
                                              GST_TYPE_INT_RANGE, 1, maxW, "height", GST_TYPE_INT_RANGE, 1, maxH,
                                              "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, n, d, nullptr));
    return caps;
}

GstCaps* getCaps(GstBaseSrc* src, GstCaps* filter) {
    GstCaps* caps = cameraCaps(settingsOf(stateOf(src)));
    if (filter) {
        // With the filter first, the result keeps downstream's order of preference.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

GstCaps* fixate(GstBaseSrc* src, GstCaps* caps) {
    const CameraSettings c = settingsOf(stateOf(src));
    caps = gst_caps_make_writable(caps);
    // Truncating keeps only the first structure. As cameraCaps lists it, the raw format wins over
    // Bayer when downstream leaves both.
    caps = gst_caps_truncate(caps);
    GstStructure* st = gst_caps_get_structure(caps, 0);
    // Unless asked otherwise: the whole sensor.
    gst_structure_fixate_field_nearest_int(st, "width", int(QN_SENSOR_WIDTH / c.decimation));
    gst_structure_fixate_field_nearest_int(st, "height", int(QN_SENSOR_HEIGHT / c.decimation));
    // Unless asked otherwise: every frame the picture's size allows.
    int w = 0, h = 0, n = 0, d = 1;
    gst_structure_get_int(st, "width", &w);
    gst_structure_get_int(st, "height", &h);
    // The rate is chosen only after the size is fixed, because nominalRate depends on it. The base
    // class then fixates any fields still open.
    rateFraction(tarn::gst::nominalRate(uint32_t(w), uint32_t(h), c.exposure), n, d);
    gst_structure_fixate_field_nearest_fraction(st, "framerate", n, d);
    return GST_BASE_SRC_CLASS(gst_tarn_src_parent_class)->fixate(src, caps);
}

gboolean setCaps(GstBaseSrc* src, GstCaps* caps) {
    const GstStructure* st = gst_caps_get_structure(caps, 0);
    const char* format = gst_structure_get_string(st, "format");
    int width = 0, height = 0;
    // Caps without a format, width or height are refused with no refusal text, so negotiate
    // reports them as unmatched.
    if (!format || !gst_structure_get_int(st, "width", &width) || !gst_structure_get_int(st, "height", &height))
        return FALSE;
    PictureShape shape;
    shape.width = uint32_t(width);
    shape.height = uint32_t(height);
    if (gst_structure_has_name(st, "video/x-bayer"))
        shape.format = PixelFormat::Bayer;
    else
        shape.format = g_str_equal(format, "GRAY8") ? PixelFormat::Gray8 : PixelFormat::Bgr;
    StreamState& stream = stateOf(src).stream;
    int n = 0, d = 1;
    // A missing or invalid framerate, like 0/1, leaves n at 0: no rate check and no thinning.
    if (!gst_structure_get_fraction(st, "framerate", &n, &d) || d <= 0) n = 0;
    const double nominal = tarn::gst::nominalRate(shape.width, shape.height, settingsOf(stateOf(src)).exposure);
    // A frame-rate that is a whole number of frames per second rounded up
    // from the nominal one is still taken: it is what most sinks ask for.
    if (n > 0 && double(n) / d > std::ceil(nominal)) {
        char text[160];
        std::snprintf(text, sizeof text, "a %ux%u picture comes at most %.1f times a second, not %d/%d", shape.width,
                      shape.height, nominal, n, d);
        // Kept so that negotiate can quote it in the element's error.
        stream.refusal = text;
        return FALSE;
    }
    stream.refusal.clear();
    stream.shape = shape;
    stream.samples = uint64_t(shape.width) * shape.height;
    stream.rateN = n;
    stream.rateD = d;
    // Against a nominal 29.4, 15/1 thins. An accepted 30/1 does not, and frames then come at the
    // camera's own rate.
    stream.thinning = n > 0 && double(n) / d < nominal;
    // Restarts the thinning schedule for the new caps.
    stream.dueNs = 0;
    GST_DEBUG_OBJECT(src, "picture %ux%u %s at %d/%d (nominal %.1f)", shape.width, shape.height, format, n, d, nominal);
    return TRUE;
}

// On a failed negotiation: the element's own error says what the camera gives.
gboolean negotiate(GstBaseSrc* src) {
    SourceState& s = stateOf(src);
    // Cleared first, so a refusal left by an earlier negotiation does not appear in this one's
    // error.
    s.stream.refusal.clear();
    if (GST_BASE_SRC_CLASS(gst_tarn_src_parent_class)->negotiate(src)) return TRUE;
    GstCaps* ours = cameraCaps(settingsOf(s));
    GstCaps* theirs = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(src), nullptr);
    gchar* oursText = gst_caps_to_string(ours);
    gchar* theirsText = theirs ? gst_caps_to_string(theirs) : g_strdup("nothing");
    // A refusal means setCaps turned down the chosen caps; without one, no caps were common to
    // both sides.
    if (!s.stream.refusal.empty()) {
        GST_ELEMENT_ERROR(src, STREAM, FORMAT,
                          ("The camera cannot give what downstream asks: %s.", s.stream.refusal.c_str()),
                          ("the camera gives %s; downstream accepts %s", oursText, theirsText));
    } else {
        GST_ELEMENT_ERROR(
            src, STREAM, FORMAT,
            ("Downstream accepts none of the camera's pictures. The camera gives %s. Downstream accepts %s.", oursText,
             theirsText),
            (nullptr));
    }
    g_free(oursText);
    g_free(theirsText);
    if (theirs) gst_caps_unref(theirs);
    gst_caps_unref(ours);
    return FALSE;
}

gboolean decideAllocation(GstBaseSrc* src, GstQuery* query) {
    // Always our own pool with a fixed number of buffers: a slow downstream
    // then costs frames instead of memory, and a buffer it holds is never
    // handed out again.
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    // The size comes from the shape setCaps stored, so this depends on set_caps having run before
    // allocation.
    const guint size = guint(tarn::gst::pictureBytes(stateOf(src).stream.shape));
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // With a minimum of 0 and a maximum of kPoolBuffers, the pool never holds more than 16
    // buffers.
    gst_buffer_pool_config_set_params(config, caps, size, 0, kPoolBuffers);
    if (!gst_buffer_pool_set_config(pool, config)) {
        gst_object_unref(pool);
        return FALSE;
    }
    // Our pool replaces downstream's first proposal, or becomes the only one.
    if (gst_query_get_n_allocation_pools(query) > 0)
        gst_query_set_nth_allocation_pool(query, 0, pool, size, 0, kPoolBuffers);
    else
        gst_query_add_allocation_pool(query, pool, size, 0, kPoolBuffers);
    // The query keeps its own reference to the pool.
    gst_object_unref(pool);
    return TRUE;
}

gboolean start(GstBaseSrc* src) {
    SourceState& s = stateOf(src);
    std::string error;
    // The feed opens with the settings as they are at this moment. On failure, its error text goes
    // into the element error.
    if (!s.feed.open(settingsOf(s), error)) {
        GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No camera to open: %s.", error.c_str()), (nullptr));
        return FALSE;
    }
    StreamState& st = s.stream;
    st.haveLast = false;
    st.processed = 0;
    // Baselines are taken from the feed, so drops counted before this start are never reported.
    st.reportedDrops = s.feed.dropped();
    st.lossReported = false;
    st.backPressureReported = false;
    st.poolDropsSeen = s.feed.poolDrops();
    st.periodNs = 0;
    st.dueNs = 0;
    st.discontPending = false;
    return TRUE;
}

gboolean stop(GstBaseSrc* src) {
    stateOf(src).feed.close();
    return TRUE;
}

gboolean unlock(GstBaseSrc* src) {
    // A flushing feed makes a waiting next() return Flushing, so create returns GST_FLOW_FLUSHING;
    // unlockStop clears this.
    stateOf(src).feed.setFlushing(true);
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* src) {
    stateOf(src).feed.setFlushing(false);
    return TRUE;
}

GstClockTime periodEstimate(SourceState& s) {
    if (const int64_t p = s.stream.periodNs.load(std::memory_order_relaxed); p > 0) return GstClockTime(p);
    // Until a period is measured, it is estimated as the time the bus needs for one picture's
    // samples, taking one byte per sample.
    return GstClockTime(double(s.stream.samples.load()) / kBusBytesPerSecond * GST_SECOND);
}

gboolean query(GstBaseSrc* src, GstQuery* q) {
    if (GST_QUERY_TYPE(q) != GST_QUERY_LATENCY) return GST_BASE_SRC_CLASS(gst_tarn_src_parent_class)->query(src, q);
    SourceState& s = stateOf(src);
    // A frame is pushed one transfer after the exposure; frames wait in
    // the queue for at most its depth more. On a trigger there is no bound.
    const GstClockTime period = periodEstimate(s);
    // The maximum is the period times one more than the queue depth. On a trigger it is unbounded,
    // since frames come only when triggered.
    const GstClockTime max = s.feed.triggered() ? GST_CLOCK_TIME_NONE : period * (CameraFeed::kQueueDepth + 1);
    gst_query_set_latency(q, TRUE, period, max);
    return TRUE;
}

// The frame's transfer time on the pipeline clock, as running time.
GstClockTime runningTimeOf(GstElement* element, int64_t monotonicNs) {
    GstClock* clock = gst_element_get_clock(element);
    // Without a clock there is no running time, and the PTS is left as none.
    if (!clock) return GST_CLOCK_TIME_NONE;
    // The shift is sampled now on both clocks. If the pipeline clock reads 5 s while monotonic
    // reads 3 s, the shift is 2 s. A frame at monotonic 2.9 s then lands at 4.9 s, and with a base
    // time of 4 s its running time is 0.9 s.
    const int64_t shift = int64_t(gst_clock_get_time(clock)) - monotonicNow();
    gst_object_unref(clock);
    const int64_t at = monotonicNs + shift - int64_t(gst_element_get_base_time(element));
    // A frame from before the base time gets 0, never a negative time.
    return at > 0 ? GstClockTime(at) : 0;
}

// Every frame from the camera, delivered or skipped: the period and gaps.
void observe(StreamState& st, const CameraFeed::Frame& frame) {
    const QN_FrameInfo& info = frame.info;
    // Only rising offsets and rising times feed the period, so a restart or a clock step cannot
    // give zero or a negative step.
    if (st.haveLast && frame.offset > st.lastOffset && info.MonotonicNs > st.lastMonotonicNs) {
        // Dividing by the offset difference spreads a gap over the missing frames: 100 ms across
        // offsets 10 to 12 gives a 50 ms step.
        const int64_t step = (info.MonotonicNs - st.lastMonotonicNs) / int64_t(frame.offset - st.lastOffset);
        const int64_t p = st.periodNs.load(std::memory_order_relaxed);
        // An average that gives the newest step a weight of 1/8. A period of 40 ms and a step of
        // 48 ms give (280+48)/8 = 41 ms.
        st.periodNs.store(p > 0 ? (p * 7 + step) / 8 : step, std::memory_order_relaxed);
    }
    // Skipped frames pass through here too, so thinning alone never marks a discontinuity; only
    // the first frame or a jump in offsets does.
    if (!st.haveLast || frame.offset != st.lastOffset + 1) st.discontPending = true;
    st.haveLast = true;
    st.lastOffset = frame.offset;
    st.lastMonotonicNs = info.MonotonicNs;
}

GstClockTime targetPeriod(const StreamState& st) {
    // For 15/1 this gives 66,666,666 ns. rateN is clamped to at least 1, so a rate of 0 never
    // divides by zero.
    return gst_util_uint64_scale_int(GST_SECOND, st.rateD, std::max(st.rateN, 1));
}

// Thinning to the negotiated rate: false for a frame that comes before its
// time (half a camera period early still counts as on time).
bool due(StreamState& st, const CameraFeed::Frame& frame) {
    if (!st.thinning) return true;
    const int64_t t = frame.info.MonotonicNs;
    const int64_t step = int64_t(targetPeriod(st));
    const int64_t slack = st.periodNs.load(std::memory_order_relaxed) / 2;
    // With a camera period of 33.3 ms and a target of 100 ms, the slack is 16.7 ms. A first frame
    // at t=0 sets the due time to 100. Frames at 33 and 67 come before 83.3 and are skipped. The
    // frame at 100 is delivered, and the due time moves to 200.
    if (st.dueNs != 0 && t < st.dueNs - slack) return false;
    // Behind by more than a period (a pause, a lost camera): start afresh.
    st.dueNs = (st.dueNs == 0 || t - st.dueNs > step) ? t + step : st.dueNs + step;
    return true;
}

void stamp(GstTarnSrc* src, StreamState& st, const CameraFeed::Frame& frame) {
    GstBuffer* buffer = frame.buffer;
    const QN_FrameInfo& info = frame.info;
    if (st.discontPending) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    // The flag goes on this delivered buffer only, then is cleared.
    st.discontPending = false;

    // The offset is the feed's frame counter, so gaps between buffers show how many frames were
    // missed.
    GST_BUFFER_OFFSET(buffer) = frame.offset;
    GST_BUFFER_OFFSET_END(buffer) = frame.offset + 1;
    // With do-timestamp the base class stamps the time of arrival instead.
    if (!gst_base_src_get_do_timestamp(GST_BASE_SRC(src)))
        GST_BUFFER_PTS(buffer) = runningTimeOf(GST_ELEMENT(src), info.MonotonicNs);
    const int64_t period = st.periodNs.load(std::memory_order_relaxed);
    // When thinning, the duration is the negotiated period. Otherwise it is the measured period,
    // and it stays unset until one exists.
    if (st.thinning)
        GST_BUFFER_DURATION(buffer) = targetPeriod(st);
    else
        GST_BUFFER_DURATION(buffer) = period > 0 ? GstClockTime(period) : GST_CLOCK_TIME_NONE;
    static GstStaticCaps unixTime = GST_STATIC_CAPS("timestamp/x-unix");
    GstCaps* reference = gst_static_caps_get(&unixTime);
    // Attaches the frame's wall-clock time as a Unix reference timestamp, with no duration.
    gst_buffer_add_reference_timestamp_meta(buffer, reference, GstClockTime(info.RealtimeNs), GST_CLOCK_TIME_NONE);
    gst_caps_unref(reference);
}

void reportDrops(GstTarnSrc* src, SourceState& s, GstBuffer* buffer) {
    StreamState& st = s.stream;
    // Counts every delivered buffer, whether or not any drops are reported.
    ++st.processed;
    const uint64_t dropped = s.feed.dropped();
    if (dropped == st.reportedDrops) return;
    GST_WARNING_OBJECT(src, "%" G_GUINT64_FORMAT " frames dropped: downstream holds every buffer or falls behind",
                       dropped - st.reportedDrops);
    st.reportedDrops = dropped;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // A live QoS message where every time is the buffer's PTS. Its statistics give buffers
    // processed against the feed's total drops.
    GstMessage* qos = gst_message_new_qos(GST_OBJECT(src), TRUE, pts, pts, pts, GST_BUFFER_DURATION(buffer));
    gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, st.processed, dropped);
    gst_element_post_message(GST_ELEMENT(src), qos);
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
    GstTarnSrc* src = GST_TARN_SRC(push);
    SourceState& s = *src->state;
    StreamState& st = s.stream;
    GstBufferPool* pool = gst_base_src_get_buffer_pool(GST_BASE_SRC(push));
    // Without a pool, caps have not been settled and no buffer can be filled.
    if (!pool) return GST_FLOW_NOT_NEGOTIATED;
    std::string error;
    // Called on every create with the current shape and pool; a failure ends the stream with an
    // error.
    const bool started = s.feed.start(st.shape, pool, error);
    gst_object_unref(pool);
    if (!started) {
        GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("Cannot capture: %s.", error.c_str()), (nullptr));
        return GST_FLOW_ERROR;
    }
    // Before the first frame, the loss timer starts now rather than at start.
    if (st.processed == 0 && !st.haveLast) st.lastFrame = Clock::now();

    CameraFeed::Frame frame;
    for (;;) {
        const auto result = s.feed.next(frame, kWaitSlice);
        if (result == CameraFeed::Result::Flushing) return GST_FLOW_FLUSHING;
        if (result == CameraFeed::Result::Frame) {
            observe(st, frame);
            st.lastFrame = Clock::now();
            if (due(st, frame)) break;
            // The skipped frame's buffer goes back to the pool at once.
            gst_buffer_unref(frame.buffer);
            st.skipped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // Warned at most once between two delivered frames, and only while the camera is not
        // reported lost.
        if (result != CameraFeed::Result::Lost && !st.backPressureReported && s.feed.poolDrops() > st.poolDropsSeen) {
            // The camera is fine: downstream keeps every buffer.
            GST_ELEMENT_WARNING(src, STREAM, FAILED,
                                ("Downstream holds all %u buffers: %" G_GUINT64_FORMAT
                                 " frames dropped so far (back-pressure, the camera is sending).",
                                 kPoolBuffers, s.feed.dropped()),
                                (nullptr));
            st.backPressureReported = true;
        }
        // Frames dropped for a full pool still show the camera is there.
        const auto waited = Clock::now() - std::max(st.lastFrame, s.feed.lastArrival());
        const uint32_t timeoutMs = s.timeoutMs;
        const auto timeout = std::chrono::milliseconds(timeoutMs);
        // Waiting for a trigger is normal; a free-running camera that sends
        // nothing is gone.
        const bool lost = result == CameraFeed::Result::Lost || st.lossReported ||
                          (!s.feed.triggered() && (waited > kLossAfter || (timeoutMs && waited > timeout)));
        // Neither lost nor failed: wait another slice.
        if (!lost) continue;
        if (timeoutMs && waited > timeout) {
            GST_ELEMENT_ERROR(src, RESOURCE, READ,
                              ("The camera %s did not come back within %u ms.", s.feed.serial().c_str(), timeoutMs),
                              (nullptr));
            return GST_FLOW_ERROR;
        }
        if (!st.lossReported) {
            GST_ELEMENT_WARNING(
                src, RESOURCE, READ,
                ("The camera %s stopped sending frames; waiting for it to return.", s.feed.serial().c_str()),
                (nullptr));
            st.lossReported = true;
        }
    }
    // The first frame after a loss clears it and says so.
    if (st.lossReported) {
        GST_ELEMENT_INFO(src, RESOURCE, READ, ("The camera %s is back.", s.feed.serial().c_str()), (nullptr));
        st.lossReported = false;
    }
    // Resets the back-pressure warning and its baseline, so the next gap can warn again.
    st.backPressureReported = false;
    st.poolDropsSeen = s.feed.poolDrops();
    stamp(src, st, frame);
    reportDrops(src, s, frame.buffer);
    *out = frame.buffer;
    return GST_FLOW_OK;
}

void finalize(GObject* object) {
    GstTarnSrc* src = GST_TARN_SRC(object);
    // The C struct held the state's ownership since init.
    std::unique_ptr<SourceState> owned(src->state);
    src->state = nullptr;
    G_OBJECT_CLASS(gst_tarn_src_parent_class)->finalize(object);
}

// kLive properties may change while playing. kReady ones change only in NULL or READY, which suits
// the serial that start reads when it opens the feed.
constexpr auto kLive = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
constexpr auto kReady = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);

void installSwitch(GObjectClass* k, guint id, const char* name, const char* nick, const char* blurb) {
    // Every switch defaults to off.
    g_object_class_install_property(k, id, g_param_spec_boolean(name, nick, blurb, FALSE, kLive));
}

void installGain(GObjectClass* k, guint id, const char* name, const char* nick, guint fallback) {
    // The range 0 to 63 fits the uint8_t the setter stores.
    g_object_class_install_property(
        k, id, g_param_spec_uint(name, nick, "Gain of the colour's samples on the sensor", 0, 63, fallback, kLive));
}

}  // namespace

static void gst_tarn_src_class_init(GstTarnSrcClass* klass) {
    GST_DEBUG_CATEGORY_INIT(tarn_src_debug, "tarnsrc", 0, "ORVEL ZAD USB 2.0 camera source");
    auto* k = G_OBJECT_CLASS(klass);
    auto* element = GST_ELEMENT_CLASS(klass);
    auto* base = GST_BASE_SRC_CLASS(klass);
    k->set_property = setProperty;
    k->get_property = getProperty;
    k->finalize = finalize;

    // Spec defaults come from a default-constructed CameraSettings, the same way the element's own
    // settings start.
    const CameraSettings d;
    g_object_class_install_property(
        k, PROP_SERIAL,
        g_param_spec_string("serial", "Serial", "Serial number of the camera to open (none: the first free one)",
                            nullptr, kReady));
    g_object_class_install_property(
        k, PROP_EXPOSURE,
        g_param_spec_uint("exposure", "Exposure", "Exposure in camera units", 1, G_MAXUINT32, d.exposure, kLive));
    installGain(k, PROP_GAIN_RED, "gain-red", "Red gain", d.gain[0]);
    installGain(k, PROP_GAIN_GREEN, "gain-green", "Green gain", d.gain[1]);
    installGain(k, PROP_GAIN_BLUE, "gain-blue", "Blue gain", d.gain[2]);
    g_object_class_install_property(
        k, PROP_OFFSET_X,
        g_param_spec_int("offset-x", "Offset X", "Sensor column of the window's left edge (-1: centred)", -1,
                         int(QN_SENSOR_WIDTH) - 1, d.offsetX, kLive));
    g_object_class_install_property(
        k, PROP_OFFSET_Y,
        g_param_spec_int("offset-y", "Offset Y", "Sensor row of the window's top edge (-1: centred)", -1,
                         int(QN_SENSOR_HEIGHT) - 1, d.offsetY, kLive));
    g_object_class_install_property(
        k, PROP_DECIMATION,
        g_param_spec_uint("decimation", "Decimation", "Keep every n-th sample in each direction: 1, 2, 4 or 8", 1, 8,
                          d.decimation, kLive));
    installSwitch(k, PROP_CLEAR_VIEW, "clear-view", "Clear view", "High-quality conversion of the mosaic");
    g_object_class_install_property(
        k, PROP_GAMMA,
        g_param_spec_double("gamma", "Gamma", "Gamma of the picture (1: none)", 0.1, 10.0, d.gamma, kLive));
    installSwitch(k, PROP_BLACK_WHITE, "black-white", "Black and white", "Grey pictures (GRAY8)");
    installSwitch(k, PROP_SHARPEN, "sharpen", "Sharpen", "Sharpen the picture");
    installSwitch(k, PROP_MEAN_REMOVAL, "mean-removal", "Mean removal", "Mean-removal filter");
    installSwitch(k, PROP_EMBOSS, "emboss", "Emboss", "Emboss filter");
    installSwitch(k, PROP_EDGE_DETECT, "edge-detect", "Edge detect", "Edge-detection filter");
    installSwitch(k, PROP_GAUSS_BLUR, "gauss-blur", "Gaussian blur", "Gaussian blur filter");
    installSwitch(k, PROP_TRIGGER, "trigger", "External trigger", "Take each frame on the camera's external trigger");
    g_object_class_install_property(
        k, PROP_TIMEOUT,
        g_param_spec_uint("timeout", "Timeout", "Milliseconds to wait for a lost camera before failing (0: forever)", 0,
                          G_MAXUINT32, 0, kLive));
    // These are read-only counters; setProperty has no case for them.
    g_object_class_install_property(
        k, PROP_DROPPED,
        g_param_spec_uint64("dropped-frames", "Dropped frames",
                            "Frames dropped because downstream held every buffer or fell behind", 0, G_MAXUINT64, 0,
                            GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        k, PROP_SKIPPED,
        g_param_spec_uint64("skipped-frames", "Skipped frames",
                            "Frames left out on purpose to give the lower frame-rate that downstream fixed", 0,
                            G_MAXUINT64, 0, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(element, "ORVEL ZAD camera source", "Source/Video",
                                          "Live pictures of an ORVEL ZAD USB 2.0 colour camera", "Tarn project");
    gst_element_class_add_static_pad_template(element, &srcTemplate);

    base->get_caps = getCaps;
    base->fixate = fixate;
    base->set_caps = setCaps;
    base->decide_allocation = decideAllocation;
    base->negotiate = negotiate;
    base->start = start;
    base->stop = stop;
    base->unlock = unlock;
    base->unlock_stop = unlockStop;
    base->query = query;
    GST_PUSH_SRC_CLASS(klass)->create = create;
}

static void gst_tarn_src_init(GstTarnSrc* src) {
    // Ownership passes to the C struct here and is taken back in finalize.
    src->state = std::make_unique<SourceState>().release();
    // As a live source it produces only in PLAYING and answers latency queries through query.
    gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
    // Buffers are timed in nanoseconds, matching the PTS and duration stamp gives them.
    gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
}
