// The publishing outlets against the simulator at its USB 2.0 pacing,
// 1024 x 768: the live rate without and with one PipeWire consumer and two
// RTSP viewers, and each consumer's delay from a frame's transfer end
// (QN_FrameInfo.MonotonicNs) to its arrival. Each frame carries its number
// as sixteen black or white blocks along its top, which survive H.264, so
// a decoded picture is matched to its transfer time.
// Runs inside a PipeWire session (tests/publish/with_pipewire.sh).
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipewire_camera.h"
#include "qn_usb2.h"
#include "rtsp_server.h"
#include "simulator.h"

namespace {

using namespace std::chrono_literals;
namespace pub = tarn::publish;

// Sixteen blocks of 32 x 32 pixels cover the first 512 columns of the top 32 rows.
constexpr uint32_t kWidth = 1024, kHeight = 768, kBlock = 32, kBits = 16;

int64_t monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Nanoseconds on CLOCK_MONOTONIC are compared directly with QN_FrameInfo.MonotonicNs.
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Feed {
    CameraHandle handle = nullptr;
    // There is one slot per 16-bit code. A slot is overwritten when the sequence comes round
    // again, every 65536 frames.
    std::array<std::atomic<int64_t>, 1 << kBits> sent{};  // MonotonicNs by frame number
    std::atomic<uint64_t> frames{0};
    // The outlets start null and are published by main with release stores, so the frame callback
    // offers nothing until both exist.
    std::atomic<pub::Outlet*> outlets[2] = {};

    static void onFrame(unsigned char* rgb, void* user) {
        auto* self = static_cast<Feed*>(user);
        QN_FrameInfo info{};
        info.StructSize = sizeof info;
        if (QN_Usb2GetFrameInfo(self->handle, &info) != QN_STATUS_OK) return;
        // Only the low 16 bits are kept, so sequence 70000 is stamped as 70000 - 65536 = 4464.
        const uint32_t code = uint32_t(info.Sequence) & ((1u << kBits) - 1);
        for (uint32_t bit = 0; bit < kBits; ++bit) {
            // A set bit paints its block white in all three channels, and a clear bit paints it
            // black. Row y of block bit starts at byte (y * 1024 + bit * 32) * 3.
            const uint8_t v = (code >> bit) & 1 ? 255 : 0;
            for (uint32_t y = 0; y < kBlock; ++y)
                std::memset(rgb + (std::size_t(y) * kWidth + bit * kBlock) * 3, v, kBlock * 3);
        }
        // The time is recorded before the frame is offered, so a consumer that receives it finds
        // its slot filled.
        self->sent[code].store(info.MonotonicNs, std::memory_order_relaxed);
        self->frames.fetch_add(1, std::memory_order_relaxed);
        // The outlets receive the stamped picture.
        for (auto& o : self->outlets)
            if (pub::Outlet* outlet = o.load(std::memory_order_acquire)) outlet->offer(rgb, info);
    }
};

struct Consumer {
    std::string name;
    Feed* feed = nullptr;
    GstElement* pipeline = nullptr;
    std::mutex mutex;
    std::vector<double> delaysMs;  // guarded by mutex
    std::atomic<bool> measuring{false};

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Consumer*>(data);
        // The time is read on entry, before pulling and decoding the sample.
        const int64_t now = monotonicNow();
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (self->measuring && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            uint32_t code = 0;
            for (uint32_t bit = 0; bit < kBits; ++bit) {
                // Each bit is read at the centre of its block, at row 16 and column bit * 32 + 16.
                // Byte + 1 is the middle channel of BGR. The threshold at 128 leaves a codec's
                // small shifts of black and white on the same side.
                const std::size_t centre = (std::size_t(kBlock / 2) * kWidth + bit * kBlock + kBlock / 2) * 3;
                if (map.data[centre + 1] > 128) code |= 1u << bit;
            }
            gst_buffer_unmap(buffer, &map);
            const int64_t sent = self->feed->sent[code].load(std::memory_order_relaxed);
            // Codes never sent are skipped, as are times not after the send and delays of five
            // seconds or more, which come from a slot that has since been reused.
            if (sent > 0 && now > sent && now - sent < 5'000'000'000) {
                std::lock_guard g(self->mutex);
                self->delaysMs.push_back(double(now - sent) / 1e6);
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // The line must end in an appsink named "sink", as built in main.
    bool start(const std::string& line) {
        GError* error = nullptr;
        pipeline = gst_parse_launch(line.c_str(), &error);
        if (error) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error->message);
            g_error_free(error);
            return false;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Consumer::onSample;
        // this is the callback's user data, so the Consumer must outlive the pipeline. The
        // destructor stops the pipeline before releasing it.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    ~Consumer() {
        if (!pipeline) return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    void report() {
        std::lock_guard g(mutex);
        if (delaysMs.empty()) {
            std::printf("%-16s no frame matched\n", name.c_str());
            return;
        }
        std::sort(delaysMs.begin(), delaysMs.end());
        // The index is q * (n - 1) rounded down, so with 101 delays the 90th percentile is element
        // 90.
        const auto at = [&](double q) { return delaysMs[std::size_t(q * double(delaysMs.size() - 1))]; };
        std::printf("%-16s %5zu frames, delay median %.1f ms, 90th %.1f ms, max %.1f ms\n", name.c_str(),
                    delaysMs.size(), at(0.5), at(0.9), delaysMs.back());
    }
};

double rateOver(Feed& feed, std::chrono::seconds span) {
    const uint64_t before = feed.frames.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Frames counted by the callback over the sleep give the rate, for example 150 frames in 5.0 s
    // gives 30 frames/s.
    return double(feed.frames.load() - before) / secs;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    tarn::sim::Simulator sim{tarn::sim::SimOptions{}};  // USB 2.0 pacing
    ::setenv("QN_CAMERA_DIR", sim.dir().c_str(), 1);
    CapInfo cap{};
    cap.Width = kWidth;
    cap.Height = kHeight;
    cap.HorizontalOffset = (QN_SENSOR_WIDTH - kWidth) / 2;
    cap.VerticalOffset = (QN_SENSOR_HEIGHT - kHeight) / 2;
    cap.Exposure = 100;
    cap.Gain[0] = cap.Gain[1] = cap.Gain[2] = 16;
    Feed feed;
    if (QN_Usb2Init("bench", nullptr, &cap, &feed.handle) != QN_STATUS_OK) {
        std::fprintf(stderr, "no simulated camera\n");
        return 1;
    }
    QN_Usb2SetFrameCallBack(feed.handle, &Feed::onFrame, &feed);
    QN_Usb2Start(feed.handle, "bench", 0, 0, 0, -1, -1, nullptr, 0, 0, 0);
    // One second lets the stream settle before the bare rate is taken.
    std::this_thread::sleep_for(1s);
    const double bare = rateOver(feed, 5s);
    std::printf("live rate without outlets: %.1f frames/s\n", bare);

    std::string error;
    pub::CameraIdentity camera;
    camera.serial = "BENCH";
    pub::PipeWireCamera::Options options;
    options.camera = camera;
    options.width = kWidth;
    options.height = kHeight;
    // The measured bare rate, rounded to the nearest whole number, is given to both outlets as
    // their rate.
    options.rate = uint32_t(bare + 0.5);
    auto node = pub::PipeWireCamera::create(options, error);
    if (!node) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    pub::RtspOptions rtspOptions;
    rtspOptions.port = 0;
    // The viewers reach the server through server->url, so this code never needs the port number.
    auto server = pub::RtspServer::create(rtspOptions, nullptr, error);
    if (!server) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto stream = server->addCamera(camera, kWidth, kHeight, uint32_t(bare + 0.5), true);
    // Frames start reaching the outlets from this point on.
    feed.outlets[0].store(node.get(), std::memory_order_release);
    feed.outlets[1].store(stream.get(), std::memory_order_release);

    const double idle = rateOver(feed, 3s);
    std::printf("live rate with both outlets, nobody watching: %.1f frames/s\n", idle);

    Consumer pw, v1, v2;
    pw.name = "PipeWire";
    v1.name = "RTSP viewer 1";
    v2.name = "RTSP viewer 2";
    for (Consumer* c : {&pw, &v1, &v2}) c->feed = &feed;
    // The appsink ignores the clock and keeps at most two buffers, dropping the oldest. A slow
    // consumer therefore loses frames instead of holding back its pipeline.
    const std::string sink = " ! appsink name=sink sync=false max-buffers=2 drop=true";
    pw.start("pipewiresrc target-object=tarn-BENCH ! video/x-raw,format=BGR" + sink);
    // The stream is received over TCP with no jitter buffer, then decoded and converted to BGR, so
    // onSample can read the blocks the same way as from PipeWire.
    const std::string viewer = "rtspsrc location=" + server->url("/BENCH") +
                               " latency=0 protocols=tcp ! rtph264depay ! avdec_h264 ! videoconvert ! "
                               "video/x-raw,format=BGR" +
                               sink;
    v1.start(viewer);
    v2.start(viewer);
    std::this_thread::sleep_for(3s);  // connected and past the first key frames
    // Delays are kept only while the busy rate is measured, after the three-second connection
    // time.
    for (Consumer* c : {&pw, &v1, &v2}) c->measuring = true;
    const double busy = rateOver(feed, 5s);
    for (Consumer* c : {&pw, &v1, &v2}) c->measuring = false;
    std::printf(
        "live rate with one PipeWire consumer and two RTSP viewers: %.1f frames/s (%.3f of the rate "
        "without)\n",
        busy, busy / bare);
    // Each consumer prints its median, 90th percentile and maximum delay.
    for (Consumer* c : {&pw, &v1, &v2}) c->report();
    const auto pst = node->stats(), rst = stream->stats();
    std::printf("PipeWire outlet: %llu offered, %llu dropped; RTSP outlet: %llu offered, %llu dropped\n",
                (unsigned long long)pst.offered, (unsigned long long)pst.dropped, (unsigned long long)rst.offered,
                (unsigned long long)rst.dropped);
    // Frames are stopped before the outlets are cleared and the camera is released. The consumers,
    // declared after the outlets, are destroyed before them when main returns.
    QN_Usb2Stop(feed.handle);
    feed.outlets[0] = nullptr;
    feed.outlets[1] = nullptr;
    QN_Usb2Uninit(&feed.handle);
    return 0;
}
