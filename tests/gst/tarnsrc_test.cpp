// The tarnsrc element in real pipelines against the simulated camera: caps
// for every format, timestamps and offsets, buffers held downstream, the
// external trigger, restarts, live property changes and a camera that goes.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gst_environment.h"
#include "simulator.h"
#include "support/child_process.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;

// One pipeline from a launch line, set to NULL and freed at the end.
class Pipeline {
public:
    // A parse error is recorded as a test failure without stopping the test; gst_parse_launch may
    // still return a partial pipeline next to the error, so element_ can be set or null
    // afterwards.
    explicit Pipeline(const std::string& line) {
        GError* error = nullptr;
        element_ = gst_parse_launch(line.c_str(), &error);
        if (error) {
            ADD_FAILURE() << line << ": " << error->message;
            g_error_free(error);
        }
    }
    // Going to NULL first stops the streaming threads before the last reference is dropped; a
    // failed parse leaves element_ null and nothing to free.
    ~Pipeline() {
        if (!element_) return;
        gst_element_set_state(element_, GST_STATE_NULL);
        gst_object_unref(element_);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    GstElement* get() const { return element_; }
    // Null when no child has the name; the pointer is borrowed and the caller must not unref it.
    GstElement* byName(const char* name) const {
        GstElement* e = gst_bin_get_by_name(GST_BIN(element_), name);
        if (e) gst_object_unref(e);  // the pipeline keeps it alive
        return e;
    }
    bool play() { return setState(GST_STATE_PLAYING); }
    // Only GST_STATE_CHANGE_FAILURE counts as failure: get_state waits up to 10 s for an
    // asynchronous change, and a live source's NO_PREROLL or a change still pending after the wait
    // both return true.
    bool setState(GstState state) {
        if (gst_element_set_state(element_, state) == GST_STATE_CHANGE_FAILURE) return false;
        return gst_element_get_state(element_, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_FAILURE;
    }
    // The next bus message of one of the types, or null after the time.
    GstMessage* waitMessage(GstMessageType types, std::chrono::milliseconds within) {
        // The caller owns a returned message and must unref it; a wait of 0 ms only polls what is
        // already queued.
        GstBus* bus = gst_element_get_bus(element_);
        GstMessage* m = gst_bus_timed_pop_filtered(bus, GstClockTime(within.count()) * GST_MSECOND, types);
        gst_object_unref(bus);
        return m;
    }
    // Fails the test on an error message posted so far.
    void expectNoError() {
        // Each error is popped off the bus, so a later wait for errors will not see it again; the
        // loop ends at the first empty poll.
        while (GstMessage* m = waitMessage(GST_MESSAGE_ERROR, 0ms)) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            ADD_FAILURE() << "error message: " << e->message;
            g_error_free(e);
            gst_message_unref(m);
        }
    }

private:
    GstElement* element_ = nullptr;
};

// A sample pulled from an appsink, unreffed at the end.
struct Sample {
    GstSample* sample = nullptr;
    explicit Sample(GstSample* s) : sample(s) {}
    // Declaring the move constructor deletes the implicit copy, so each GstSample has a single
    // owner and is unreffed once, also after being moved into a vector.
    Sample(Sample&& o) noexcept : sample(std::exchange(o.sample, nullptr)) {}
    ~Sample() {
        if (sample) gst_sample_unref(sample);
    }
    GstBuffer* buffer() const { return gst_sample_get_buffer(sample); }
    // The first caps structure; the pointer stays valid only while this Sample holds its
    // reference.
    const GstStructure* caps() const { return gst_caps_get_structure(gst_sample_get_caps(sample), 0); }
    uint64_t checksum() const {
        GstMapInfo map;
        // A buffer that cannot be mapped gives 0.
        if (!gst_buffer_map(buffer(), &map, GST_MAP_READ)) return 0;
        // Position-weighted, so that moved bytes count too.
        uint64_t sum = 1469598103934665603ull;
        for (gsize i = 0; i < map.size; ++i) sum = (sum ^ map.data[i]) * 1099511628211ull;
        gst_buffer_unmap(buffer(), &map);
        return sum;
    }
    double mean() const {
        GstMapInfo map;
        if (!gst_buffer_map(buffer(), &map, GST_MAP_READ)) return -1;
        // Every mapped byte counts, row padding included; a failed map gives -1, below any real
        // mean.
        const double m = double(std::accumulate(map.data, map.data + map.size, uint64_t(0))) / double(map.size);
        gst_buffer_unmap(buffer(), &map);
        return m;
    }
};

// Blocks up to within, converted from milliseconds to nanoseconds, and returns empty on a timeout
// or once the appsink is at end of stream.
std::optional<Sample> pull(GstElement* appsink, std::chrono::milliseconds within = 10s) {
    GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), GstClockTime(within.count()) * GST_MSECOND);
    if (!s) return std::nullopt;
    return Sample(s);
}

// What a probe on the sink saw, without holding any buffer.
struct Seen {
    // Guards all four vectors, which the streaming thread appends to through the probe while the
    // test thread reads them.
    std::mutex mutex;
    std::condition_variable changed;
    // Appended together, so all vectors have the same length and index i describes the same buffer
    // in each.
    std::vector<uint64_t> offsets;
    std::vector<GstClockTime> pts, durations;
    std::vector<uint64_t> wallNs;  // the reference timestamps
    std::size_t count() {
        std::lock_guard g(mutex);
        return offsets.size();
    }
    // Woken by the probe after each buffer; false if fewer than n buffers arrived in time.
    bool waitFor(std::size_t n, std::chrono::seconds within = 30s) {
        std::unique_lock g(mutex);
        return changed.wait_for(g, within, [&] { return offsets.size() >= n; });
    }
};

// Runs in the streaming thread for every buffer reaching the pad; it only copies fields, so the
// buffer passes on untouched.
GstPadProbeReturn recordBuffer(GstPad*, GstPadProbeInfo* info, gpointer user) {
    auto* seen = static_cast<Seen*>(user);
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    static GstStaticCaps unix = GST_STATIC_CAPS("timestamp/x-unix");
    GstCaps* ref = gst_static_caps_get(&unix);
    // The reference timestamp meta whose caps are timestamp/x-unix; a buffer without one records
    // 0.
    GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(b, ref);
    gst_caps_unref(ref);
    {
        std::lock_guard g(seen->mutex);
        seen->offsets.push_back(GST_BUFFER_OFFSET(b));
        seen->pts.push_back(GST_BUFFER_PTS(b));
        seen->durations.push_back(GST_BUFFER_DURATION(b));
        seen->wallNs.push_back(meta ? meta->timestamp : 0);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    seen->changed.notify_all();
    return GST_PAD_PROBE_OK;
}

// The probe gets seen as a plain pointer with no destroy function, so the caller keeps ownership
// of it.
void watch(Pipeline& p, const char* sink, Seen& seen) {
    GstPad* pad = gst_element_get_static_pad(p.byName(sink), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &recordBuffer, &seen, nullptr);
    gst_object_unref(pad);
}

// Nanoseconds since the Unix epoch, the same base as the x-unix reference timestamps it is
// compared with.
int64_t realtimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One entry per thread of this process under /proc/self/task.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

using tarn::test::g_pluginFound;

// The text of a warning or error message; the message is unreffed.
std::string messageText(GstMessage* m) {
    // Any message that is not an error is parsed as a warning, so only those two types belong
    // here; a message without a GError gives an empty string.
    GError* e = nullptr;
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
        gst_message_parse_error(m, &e, nullptr);
    else
        gst_message_parse_warning(m, &e, nullptr);
    std::string text = e ? e->message : "";
    if (e) g_error_free(e);
    gst_message_unref(m);
    return text;
}

// The second field of /proc/self/statm is resident pages; with 4096-byte pages each one adds 4 kB.
// An unreadable file gives 0.
long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// One in-process simulated camera; throttled runs at the USB 2.0 bus rate.
struct TarnSrc : ::testing::Test {
    std::optional<tarn::sim::Simulator> sim;
    // emplace destroys the previous simulator before building the next, and the environment
    // variable is then pointed at the new one's directory; TearDown removes it.
    void useSimulator(bool unthrottled) {
        sim.emplace(tarn::test::simSlots({{.slot = 0, .serial = "GST-ONE"}}, unthrottled));
        ::setenv("QN_CAMERA_DIR", sim->dir().c_str(), 1);
    }
    void SetUp() override {
        // A failure, not a skip: a plugin that does not load is a broken build.
        ASSERT_TRUE(g_pluginFound) << "tarnsrc not found; GST_PLUGIN_PATH=" << (g_getenv("GST_PLUGIN_PATH") ?: "");
        // Unthrottled by default; tests that need the bus rate call useSimulator(false) again.
        useSimulator(true);
    }
    void TearDown() override { ::unsetenv("QN_CAMERA_DIR"); }
};

TEST_F(TarnSrc, CapsForEveryFormatAtThreeSizes) {
    struct Format {
        const char* properties;
        const char* media;
        const char* format;
    };
    // The mosaic starts red at even sensor coordinates; odd offsets shift it.
    const Format formats[] = {
        {"", "video/x-raw", "BGR"},
        {"black-white=true", "video/x-raw", "GRAY8"},
        {"offset-x=100 offset-y=200", "video/x-bayer", "rggb"},
        {"offset-x=101 offset-y=200", "video/x-bayer", "grbg"},
        {"offset-x=100 offset-y=201", "video/x-bayer", "gbrg"},
        {"offset-x=101 offset-y=201", "video/x-bayer", "bggr"},
    };
    // 642 is not a multiple of four, so its rows need padding in every format; 64 and 1024 need
    // none.
    const struct { int width, height; } sizes[] = {{64, 48}, {642, 480}, {1024, 768}};
    for (const auto& f : formats) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::string(f.format) + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
            Pipeline p("tarnsrc name=src " + std::string(f.properties) + " ! " + f.media + ",width=" +
                       std::to_string(s.width) + ",height=" + std::to_string(s.height) + " ! appsink name=out");
            ASSERT_TRUE(p.play());
            auto sample = pull(p.byName("out"));
            ASSERT_TRUE(sample);
            const GstStructure* st = sample->caps();
            EXPECT_TRUE(gst_structure_has_name(st, f.media));
            EXPECT_STREQ(gst_structure_get_string(st, "format"), f.format);
            int w = 0, h = 0;
            EXPECT_TRUE(gst_structure_get_int(st, "width", &w) && gst_structure_get_int(st, "height", &h));
            EXPECT_EQ(w, s.width);
            EXPECT_EQ(h, s.height);
            // Rows are padded to four bytes: 642 wide in GRAY8 or bayer is 642 rounded to 644
            // bytes, in BGR 1926 rounded to 1928, and that times the height is the buffer size.
            const std::size_t row = std::strcmp(f.format, "BGR") == 0 ? std::size_t(w) * 3 : std::size_t(w);
            EXPECT_EQ(gst_buffer_get_size(sample->buffer()), ((row + 3) & ~std::size_t(3)) * std::size_t(h));
            EXPECT_GT(sample->mean(), 1.0) << "a picture, not an empty buffer";
            p.expectNoError();
        }
    }
}

TEST_F(TarnSrc, UnconstrainedCapsTakeTheWholeSensorOverTheDecimation) {
    Pipeline p("tarnsrc name=src decimation=4 ! appsink name=out");
    ASSERT_TRUE(p.play());
    auto sample = pull(p.byName("out"));
    ASSERT_TRUE(sample);
    int w = 0, h = 0;
    gst_structure_get_int(sample->caps(), "width", &w);
    gst_structure_get_int(sample->caps(), "height", &h);
    // 512 x 384 is the full 2048-wide picture divided by the decimation of 4 in each direction.
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 384);
    EXPECT_STREQ(gst_structure_get_string(sample->caps(), "format"), "BGR");
}

TEST_F(TarnSrc, ThreeHundredBuffersWithoutGapsAtTheBusRate) {
    // Throttled, so frames come at the simulated bus rate that the period check below relies on.
    useSimulator(false);
    Pipeline p("tarnsrc name=src ! video/x-raw,width=640,height=480 ! fakesink name=out sync=false");
    Seen seen;
    watch(p, "out", seen);
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(seen.waitFor(300));
    guint64 dropped = 0;
    g_object_get(p.byName("src"), "dropped-frames", &dropped, nullptr);
    // Stopping before taking the lock ends the probe's appends, so the loops read a fixed record.
    p.setState(GST_STATE_NULL);
    std::lock_guard g(seen.mutex);
    const int64_t now = realtimeNow();
    // A starved streaming thread (a loaded machine, a sanitizer) may cost a
    // frame: every gap must be one the element counted.
    uint64_t gaps = 0;
    for (std::size_t i = 1; i < 300; ++i) {
        ASSERT_GT(seen.offsets[i], seen.offsets[i - 1]) << "at buffer " << i;
        // Offsets count camera frames, so a jump from 7 to 9 adds one missing frame.
        gaps += seen.offsets[i] - seen.offsets[i - 1] - 1;
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(seen.pts[i]));
        ASSERT_GT(seen.pts[i], seen.pts[i - 1]) << "at buffer " << i;
        ASSERT_GT(seen.wallNs[i], seen.wallNs[i - 1]) << "at buffer " << i;
    }
    EXPECT_LE(gaps, dropped) << "frames missing that were not counted as dropped";
    EXPECT_LT(gaps, 15u) << "more than 5 % of the frames lost";
    EXPECT_TRUE(GST_CLOCK_TIME_IS_VALID(seen.durations[299]));
    EXPECT_LT(std::llabs(int64_t(seen.wallNs[299]) - now), int64_t(10) * GST_SECOND) << "wall-clock time";
    // Both clocks tell the same frame period: the frames' transfers.
    const double frames = double(seen.offsets[299] - seen.offsets[1]);
    const double ptsStep = double(seen.pts[299] - seen.pts[1]) / frames;
    const double wallStep = double(seen.wallNs[299] - seen.wallNs[1]) / frames;
    EXPECT_NEAR(ptsStep / wallStep, 1.0, 0.05);
    // 640 x 480 samples at about 40 MB/s: no faster than the bus carries them.
    EXPECT_GT(ptsStep, 0.9 * 640 * 480 / 40e6 * 1e9);
}

TEST_F(TarnSrc, HeldBuffersKeepTheirBytesWhileFramesAreDropped) {
    // The whole sensor, where the moving object is.
    Pipeline p("tarnsrc name=src decimation=8 ! appsink name=out max-buffers=0");
    ASSERT_TRUE(p.play());
    std::vector<Sample> held;
    std::vector<uint64_t> atArrival;
    for (int i = 0; i < 8; ++i) {
        auto s = pull(p.byName("out"));
        ASSERT_TRUE(s);
        // Checksums taken on arrival; comparing them after the pause shows the camera did not
        // write into buffers still held.
        atArrival.push_back(s->checksum());
        held.push_back(std::move(*s));
    }
    // The camera goes on while nothing is pulled: the pool runs dry.
    std::this_thread::sleep_for(500ms);
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i].checksum(), atArrival[i]) << "buffer " << i;
    EXPECT_NE(atArrival.front(), atArrival.back()) << "the scene moves";
    held.clear();
    // Frames flow again; the ones that found no buffer were counted and
    // reported as QoS.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pull(p.byName("out")));
    guint64 dropped = 0;
    g_object_get(p.byName("src"), "dropped-frames", &dropped, nullptr);
    EXPECT_GT(dropped, 0u);
    GstMessage* qos = p.waitMessage(GST_MESSAGE_QOS, 5s);
    ASSERT_TRUE(qos);
    GstFormat format;
    guint64 processed = 0, reported = 0;
    // reported is the count of dropped buffers the source gave; processed is read but not checked.
    gst_message_parse_qos_stats(qos, &format, &processed, &reported);
    EXPECT_EQ(format, GST_FORMAT_BUFFERS);
    EXPECT_GT(reported, 0u);
    gst_message_unref(qos);
}

TEST_F(TarnSrc, ExternalTriggerFromTheCamsimProgram) {
    const std::string dir = tarn::test::tempDir();
    // The child serves its own directory and sends triggers; its first output line announces that
    // it is serving.
    tarn::test::Child camsim({CAMSIM_PROGRAM, "--dir", dir, "--unthrottled", "--trigger-period", "150"});
    ASSERT_TRUE(camsim.started());
    ASSERT_EQ(camsim.line(), "camsim: serving slots 0 in " + dir);
    ::setenv("QN_CAMERA_DIR", dir.c_str(), 1);
    for (const char* caps : {"video/x-raw,width=320,height=240", "video/x-bayer,width=320,height=240"}) {
        SCOPED_TRACE(caps);
        Pipeline p(std::string("tarnsrc name=src trigger=true ! ") + caps + " ! fakesink name=out sync=false");
        Seen seen;
        watch(p, "out", seen);
        ASSERT_TRUE(p.play());
        // Four buffers show triggered capture works before the latency is queried.
        ASSERT_TRUE(seen.waitFor(4));
        GstQuery* latency = gst_query_new_latency();
        ASSERT_TRUE(gst_element_query(p.byName("src"), latency));
        gboolean live = FALSE;
        GstClockTime min = 0, max = 0;
        gst_query_parse_latency(latency, &live, &min, &max);
        gst_query_unref(latency);
        EXPECT_TRUE(live);
        EXPECT_GT(min, 0u);
        EXPECT_LT(min, GST_SECOND) << "a frame period, not a count of nanoseconds";
        // An invalid maximum means GST_CLOCK_TIME_NONE, no upper bound.
        EXPECT_FALSE(GST_CLOCK_TIME_IS_VALID(max)) << "a trigger may never come";
        // The camera answers while the pulse is high: a burst of frames on
        // each pulse, and nothing in between.
        std::this_thread::sleep_for(700ms);
        p.setState(GST_STATE_NULL);
        std::lock_guard g(seen.mutex);
        int bursts = 0;
        for (std::size_t i = 1; i < seen.pts.size(); ++i) {
            // Consecutive offsets: no frame was lost between pulses.
            ASSERT_EQ(seen.offsets[i], seen.offsets[i - 1] + 1);
            // A PTS gap over 100 ms marks the start of a new burst; two such gaps mean at least
            // three separate bursts.
            if (seen.pts[i] - seen.pts[i - 1] > 100 * GST_MSECOND) ++bursts;
        }
        EXPECT_GE(bursts, 2) << seen.pts.size() << " frames";
        p.expectNoError();
    }
    ::kill(camsim.pid(), SIGTERM);
    EXPECT_EQ(camsim.waitExit(), 0);
    std::filesystem::remove_all(dir);
}

TEST_F(TarnSrc, FreeRunningLatencyIsOneFramePeriodWithABound) {
    Pipeline p("tarnsrc name=src ! video/x-raw,width=320,height=240 ! fakesink name=out sync=false");
    Seen seen;
    watch(p, "out", seen);
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(seen.waitFor(10));
    GstQuery* latency = gst_query_new_latency();
    ASSERT_TRUE(gst_element_query(p.byName("src"), latency));
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(latency, nullptr, &min, &max);
    gst_query_unref(latency);
    EXPECT_GT(min, 0u);
    EXPECT_LT(min, GST_SECOND);
    // Free-running, unlike the triggered case, the maximum latency is a real bound no smaller than
    // the minimum.
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(max));
    EXPECT_GE(max, min);
}

TEST_F(TarnSrc, PlayingNullPlayingAHundredTimes) {
    Pipeline p("tarnsrc name=src ! video/x-raw,width=64,height=48 ! fakesink name=out sync=false");
    Seen seen;
    watch(p, "out", seen);
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(seen.waitFor(1));
    ASSERT_TRUE(p.setState(GST_STATE_NULL));
    // The baseline is counted after one full run, so threads created on the first run and kept are
    // already in it.
    const std::size_t threads = threadCount();
    for (int i = 0; i < 100; ++i) {
        // Each cycle must deliver at least one new buffer, proving it really streamed.
        const std::size_t before = seen.count();
        ASSERT_TRUE(p.play()) << "cycle " << i;
        ASSERT_TRUE(seen.waitFor(before + 1)) << "cycle " << i;
        ASSERT_TRUE(p.setState(GST_STATE_NULL)) << "cycle " << i;
    }
    // Every capture thread of the cycles ended.
    EXPECT_LE(threadCount(), threads + 2);
    p.expectNoError();
}

TEST_F(TarnSrc, PropertyChangesWhilePlayingReachTheNextFrames) {
    // max-buffers=1 with drop=true keeps only the newest sample, so pulls after a property change
    // soon see frames taken after it.
    Pipeline p("tarnsrc name=src exposure=100 ! appsink name=out max-buffers=1 drop=true");
    GstElement* src = p.byName("src");
    GstElement* out = p.byName("out");
    ASSERT_TRUE(p.play());
    auto first = pull(out);
    ASSERT_TRUE(first);
    const double dim = first->mean();
    int w = 0;
    gst_structure_get_int(first->caps(), "width", &w);
    // 2048 is the width with no decimation and no caps constraint.
    EXPECT_EQ(w, 2048);

    g_object_set(src, "exposure", 900u, nullptr);
    bool brighter = false;
    for (int i = 0; i < 30 && !brighter; ++i) {
        auto s = pull(out);
        ASSERT_TRUE(s);
        // Brightness must more than double after the exposure goes from 100 to 900, within 30
        // frames.
        brighter = s->mean() > dim * 2;
    }
    EXPECT_TRUE(brighter) << "the longer exposure did not reach the pictures";

    // Size and format changes renegotiate.
    g_object_set(src, "decimation", 4u, "black-white", TRUE, nullptr);
    bool renegotiated = false;
    for (int i = 0; i < 30 && !renegotiated; ++i) {
        auto s = pull(out);
        ASSERT_TRUE(s);
        int width = 0;
        gst_structure_get_int(s->caps(), "width", &width);
        // 512 x 384 GRAY8 rows are 512 bytes, already a multiple of four, so the buffer is exactly
        // 196608 bytes.
        renegotiated = width == 512 && std::strcmp(gst_structure_get_string(s->caps(), "format"), "GRAY8") == 0 &&
                       gst_buffer_get_size(s->buffer()) == 512u * 384u;
    }
    EXPECT_TRUE(renegotiated);
    p.expectNoError();
}

TEST_F(TarnSrc, ALostCameraIsWaitedForThenGivenUpAfterTheTimeout) {
    useSimulator(false);
    for (const char* caps : {"video/x-raw,width=320,height=240", "video/x-bayer,width=320,height=240"}) {
        SCOPED_TRACE(caps);
        Pipeline p(std::string("tarnsrc name=src ! ") + caps + " ! fakesink name=out sync=false");
        Seen seen;
        watch(p, "out", seen);
        ASSERT_TRUE(p.play());
        ASSERT_TRUE(seen.waitFor(3));
        // Slot 0 is the only camera of the fixture's simulator.
        sim->unplug(0);
        GstMessage* warning = p.waitMessage(GST_MESSAGE_WARNING, 10s);
        ASSERT_TRUE(warning) << "no warning about the lost camera";
        const std::string lost = messageText(warning);
        // GST-ONE is the serial the fixture gave slot 0.
        EXPECT_NE(lost.find("GST-ONE"), std::string::npos) << "the camera is named: " << lost;
        sim->replug(0);
        const std::size_t before = seen.count();
        EXPECT_TRUE(seen.waitFor(before + 3)) << "frames did not come back";
        p.expectNoError();

        // With a time-out, a camera that stays away ends the stream.
        g_object_set(p.byName("src"), "timeout", 300u, nullptr);
        // The time-out of 300 is set while playing; a camera away longer than that must now end
        // the stream with an error instead of a warning.
        sim->unplug(0);
        GstMessage* error = p.waitMessage(GST_MESSAGE_ERROR, 10s);
        ASSERT_TRUE(error) << "no error after the time-out";
        const std::string gone = messageText(error);
        EXPECT_NE(gone.find("GST-ONE"), std::string::npos) << gone;
        // Replugged so the next caps in the loop start with a camera present.
        sim->replug(0);
    }
}

TEST_F(TarnSrc, AFullPoolIsBackPressureNotALostCamera) {
    // Nobody pulls: the sink keeps every buffer of the pool.
    Pipeline p("tarnsrc name=src timeout=1000 ! video/x-raw,width=64,height=48 ! appsink name=out max-buffers=0");
    // No sample is pulled, so the source soon finds no free buffer; with timeout=1000 that must be
    // reported as back-pressure, not as the lost camera a time-out would report.
    ASSERT_TRUE(p.play());
    // The source's own warnings and errors until the time is up (the bin
    // may warn about the latency of a sink that never pulls).
    auto fromSource = [&](std::chrono::milliseconds within, bool firstOnly) {
        std::vector<std::string> texts;
        const auto end = std::chrono::steady_clock::now() + within;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            // Waits only for the time still left, so the whole call stays within the given time.
            GstMessage* m = p.waitMessage(GstMessageType(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR),
                                          std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
            if (!m) break;
            // Messages from other elements are read and discarded; messageText unrefs every
            // message either way.
            const bool mine = GST_MESSAGE_SRC(m) == GST_OBJECT(p.byName("src"));
            const std::string text = messageText(m);
            if (mine) texts.push_back(text);
            if (mine && firstOnly) break;
        }
        return texts;
    };
    // Stops at the source's first warning or error, or after 10 s.
    const auto first = fromSource(10s, true);
    ASSERT_EQ(first.size(), 1u) << "the dropped frames were not reported";
    EXPECT_NE(first[0].find("back-pressure"), std::string::npos) << first[0];
    EXPECT_NE(first[0].find("frames dropped"), std::string::npos) << first[0];
    // Past the time-out and the loss limit: neither a lost camera nor a
    // second warning for the same back-pressure.
    const auto more = fromSource(3s, false);
    // The streamed text is evaluated only when the expectation fails, so front() is reached only
    // on a non-empty vector.
    EXPECT_TRUE(more.empty()) << more.front();
    guint64 dropped = 0;
    g_object_get(p.byName("src"), "dropped-frames", &dropped, nullptr);
    EXPECT_GT(dropped, 0u);
    // Once downstream lets go, frames flow on.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pull(p.byName("out"))) << i;
}

TEST_F(TarnSrc, ALowerFixedRateIsGivenBySkippingFrames) {
    // decimation=8 gives small frames at far more than 5 a second, so the source has to skip
    // frames to meet the fixed rate.
    Pipeline p("tarnsrc name=src decimation=8 ! video/x-raw,framerate=5/1 ! fakesink name=out sync=false");
    Seen seen;
    watch(p, "out", seen);
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(seen.waitFor(4));
    ASSERT_TRUE(p.setState(GST_STATE_NULL));
    guint64 skipped = 0, dropped = 0;
    g_object_get(p.byName("src"), "skipped-frames", &skipped, "dropped-frames", &dropped, nullptr);
    EXPECT_GT(skipped, 0u) << "the camera gives far more than 5 frames a second";
    std::lock_guard g(seen.mutex);
    for (std::size_t i = 0; i < seen.pts.size(); ++i) {
        // Each duration is the negotiated period, 1/5 s or 200 ms.
        EXPECT_EQ(seen.durations[i], GST_SECOND / 5) << i;
        // Frames are kept a fifth of a second apart, less half a camera period.
        if (i > 0) {
            EXPECT_GE(seen.pts[i] - seen.pts[i - 1], GST_SECOND / 10) << i;
        }
    }
    p.expectNoError();
}

TEST_F(TarnSrc, CapsThatCannotBeMetAreExplainedByTheElement) {
    const struct {
        const char* caps;
        const char* says;
    } cases[] = {
        {"video/x-raw,format=I420", "BGR"},                                // the formats it gives
        {"video/x-raw,width=4000,height=3000", "2048"},                    // the sizes
        {"video/x-raw,width=2048,height=1536,framerate=30/1", "at most"},  // the rate of that size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caps);
        // Set after linking: the caps meet at negotiation.
        Pipeline p("tarnsrc name=src ! capsfilter name=filter ! fakesink");
        GstCaps* wanted = gst_caps_from_string(c.caps);
        g_object_set(p.byName("filter"), "caps", wanted, nullptr);
        gst_caps_unref(wanted);
        // The state change is not waited on; the failure comes as an error message, which must
        // come from tarnsrc itself so its text can be checked.
        gst_element_set_state(p.get(), GST_STATE_PLAYING);
        GstMessage* error = p.waitMessage(GST_MESSAGE_ERROR, 10s);
        ASSERT_TRUE(error);
        ASSERT_EQ(GST_MESSAGE_SRC(error), GST_OBJECT(p.byName("src")));
        const std::string text = messageText(error);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    // An unconstrained stream takes the picture's nominal rate.
    Pipeline p("tarnsrc ! appsink name=out");
    ASSERT_TRUE(p.play());
    auto sample = pull(p.byName("out"));
    ASSERT_TRUE(sample);
    int n = 0, d = 0;
    ASSERT_TRUE(gst_structure_get_fraction(sample->caps(), "framerate", &n, &d));
    EXPECT_GT(n, 0);
    EXPECT_LT(double(n) / d, 13.0) << "a full sensor over the bus";
}

TEST_F(TarnSrc, AutoVideoSourceFindsTheCamera) {
    // Any /dev/video* entry skips the test, since autovideosrc could then choose that device
    // instead.
    for (const auto& e : std::filesystem::directory_iterator("/dev"))
        if (e.path().filename().string().rfind("video", 0) == 0) GTEST_SKIP() << "another camera is present";
    Pipeline p("autovideosrc name=auto ! video/x-raw,width=64,height=48 ! appsink name=out");
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(pull(p.byName("out")));
    bool found = false;
    // Walks every element inside autovideosrc, nested bins included, looking for one made by the
    // tarnsrc factory.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(p.byName("auto")));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        found = found || (f && std::strcmp(GST_OBJECT_NAME(f), "tarnsrc") == 0);
        // Resetting drops the reference the iterator put into item before the next call fills it.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    EXPECT_TRUE(found);
}

// Resident memory growth over PLAYING -> NULL cycles of a pipeline, after a
// warm-up that fills the caches and pools a first run creates.
long growthOverCycles(const std::string& line, int cycles) {
    Pipeline p(line);
    Seen seen;
    watch(p, "out", seen);
    long before = 0;
    // Twenty warm-up cycles run with i from -20 to -1; the baseline is read at i == 0, so only the
    // measured cycles count.
    for (int i = -20; i < cycles; ++i) {
        if (i == 0) before = residentKb();
        const std::size_t frames = seen.count();
        // Any failed step records a failure and ends the run with a growth of 0.
        if (!p.play() || !seen.waitFor(frames + 1) || !p.setState(GST_STATE_NULL)) {
            ADD_FAILURE() << line << ": cycle " << i;
            return 0;
        }
    }
    return residentKb() - before;
}

TEST_F(TarnSrc, PlayingNullCyclesKeepMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    constexpr int kCycles = 300;
    // The allocator's own slack over the same cycles, with a source that keeps nothing.
    const long slack =
        growthOverCycles("videotestsrc ! video/x-raw,width=64,height=48 ! fakesink name=out sync=false", kCycles);
    const long growth =
        growthOverCycles("tarnsrc ! video/x-raw,width=64,height=48 ! fakesink name=out sync=false", kCycles);
    // Under 2 kB a cycle beyond the slack; the leak this guards against kept about 9 kB.
    EXPECT_LE(growth, std::max(slack, 0L) + 2 * kCycles) << "slack " << slack << " kB";
}

TEST_F(TarnSrc, SerialPicksTheCameraOrFailsClearly) {
    // The fixture's one-camera simulator is destroyed first, then a two-camera one is built in its
    // place.
    sim.reset();
    sim.emplace(tarn::test::simSlots({{.slot = 0, .serial = "FIRST"}, {.slot = 1, .serial = "SECOND"}}));
    ::setenv("QN_CAMERA_DIR", sim->dir().c_str(), 1);
    {
        Pipeline p("tarnsrc name=src serial=SECOND ! video/x-raw,width=64,height=48 ! appsink name=out");
        ASSERT_TRUE(p.play());
        ASSERT_TRUE(pull(p.byName("out")));
        // The other camera stays free for someone else.
        Pipeline other("tarnsrc serial=FIRST ! video/x-raw,width=64,height=48 ! appsink name=out");
        ASSERT_TRUE(other.play());
        ASSERT_TRUE(pull(other.byName("out")));
    }
    Pipeline missing("tarnsrc serial=NONESUCH ! fakesink");
    // An unknown serial fails the state change at once, and the error message posted must name it.
    EXPECT_EQ(gst_element_set_state(missing.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstMessage* error = missing.waitMessage(GST_MESSAGE_ERROR, 5s);
    ASSERT_TRUE(error);
    GError* e = nullptr;
    gst_message_parse_error(error, &e, nullptr);
    EXPECT_NE(std::string(e->message).find("NONESUCH"), std::string::npos) << e->message;
    g_error_free(e);
    gst_message_unref(error);
}

}  // namespace

// The GStreamer environment is registered as a global environment, which Google Test owns and sets
// up around all tests.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tarn::test::GstreamerEnvironment);
    return RUN_ALL_TESTS();
}
