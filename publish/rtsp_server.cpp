/*
 * Runs a GStreamer RTSP server on its own GLib main context and thread, and feeds each camera's
 * frames into it. addCamera mounts a shared media factory per path, whose pipeline starts with an
 * appsrc named src. When a media is configured, that appsrc is attached to the camera's RtspFeed,
 * and it is detached when the media is unprepared. offer() copies each frame into a pooled buffer
 * for every attached appsrc, stamped relative to that pipeline's base time. Viewer counts come
 * from client play-request and closed signals on the server thread, and the Impl destructor
 * removes clients on that thread before joining it.
 */
#include "rtsp_server.h"

#include <arpa/inet.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn::publish {

// Only textual forms are recognised: localhost, exactly ::1, and any dotted IPv4 whose top byte is
// 127, e.g. 127.0.0.2. Other IPv6 spellings return false.
bool isLoopbackAddress(const std::string& address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr v4{};
    return inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The last colon splits host from port, so an IPv6 address keeps its own colons. "[::1]:8554"
// gives host ::1 and port 8554; "8554" gives only a port.
bool parseListenAddress(const std::string& text, std::string& address, uint16_t& port, std::string& error) {
    std::string host, portText = text;
    if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        // Brackets are stripped only when both are present.
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.empty()) {
            error = "no address before the port in " + text;
            return false;
        }
    }
    char* end = nullptr;
    // For empty text strtoul is not called, so end stays null. The check below tests emptiness
    // first and never reads *end in that case.
    const unsigned long value = portText.empty() ? 70000 : std::strtoul(portText.c_str(), &end, 10);
    // The leading-digit test refuses signs and spaces that strtoul would accept, e.g. "+80" or "
    // 80". Trailing text such as "80x" leaves *end non-zero.
    if (portText.empty() || *end || value > 65535 || !std::isdigit(static_cast<unsigned char>(portText[0]))) {
        error = "not a port number: " + text;
        return false;
    }
    in_addr v4{};
    in6_addr v6{};
    // localhost is accepted as a name; any other host must parse as IPv4 or IPv6.
    if (!host.empty() && host != "localhost" && inet_pton(AF_INET, host.c_str(), &v4) != 1 &&
        inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
        error = "not an IP address: " + host;
        return false;
    }
    // address and port are written only on success, and a bare port leaves the caller's address as
    // it was.
    if (!host.empty()) address = host == "localhost" ? "127.0.0.1" : host;
    port = uint16_t(value);
    return true;
}

namespace {

// The frames of one camera into the appsrc of each of its media.
class RtspFeed final : public Outlet {
public:
    // A pool of BGR buffers of width*height*3 bytes each, at most six of them. It is activated
    // here so offer() can acquire buffers at once.
    RtspFeed(uint32_t width, uint32_t height) : width_(width), height_(height) {
        pool_ = gst_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(pool_);
        // Enough for the encoder's hold and one frame in flight per path.
        gst_buffer_pool_config_set_params(config, nullptr, guint(std::size_t(width) * height * 3), 0, 6);
        gst_buffer_pool_set_config(pool_, config);
        gst_buffer_pool_set_active(pool_, TRUE);
        sinks_.reserve(4);
    }
    // Drops the appsrc references still held, then deactivates and frees the pool.
    ~RtspFeed() override {
        std::lock_guard g(mutex_);
        for (auto& s : sinks_) gst_object_unref(s.src);
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
    }

    // Takes over the reference src came with from the lookup in onMediaConfigure. media is only
    // compared, in detach.
    void attach(GstRTSPMedia* media, GstElement* src) {
        std::lock_guard g(mutex_);
        sinks_.push_back({media, src});
    }
    // Removes the first sink of this media and releases its appsrc reference; an unknown media is
    // ignored.
    void detach(GstRTSPMedia* media) {
        std::lock_guard g(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->media != media) continue;
            gst_object_unref(it->src);
            sinks_.erase(it);
            return;
        }
    }
    // Ends each attached appsrc's stream. The sinks stay in the list until their media is
    // unprepared.
    void endAll() {
        std::lock_guard g(mutex_);
        for (auto& s : sinks_) gst_app_src_end_of_stream(GST_APP_SRC(s.src));
    }

    // Null frames and frames of another size are ignored and not counted. offered counts once per
    // frame; delivered and dropped count once per sink.
    void offer(const unsigned char* bgr, const QN_FrameInfo& info) override {
        if (!bgr || info.Width != width_ || info.Height != height_) return;
        std::lock_guard g(mutex_);
        if (sinks_.empty()) return;
        offered_.fetch_add(1, std::memory_order_relaxed);
        for (auto& s : sinks_) {
            // Running time of the frame's own moment: the pipeline's clock
            // is the monotonic one the frame was stamped with.
            const GstClockTime base = gst_element_get_base_time(s.src);
            if (base == 0 || GstClockTime(info.MonotonicNs) < base) continue;  // not playing yet
            GstBuffer* buffer = nullptr;
            GstBufferPoolAcquireParams params{};
            // DONTWAIT makes an exhausted pool return at once instead of blocking the caller. The
            // frame is then dropped for that sink only.
            params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
            if (gst_buffer_pool_acquire_buffer(pool_, &buffer, &params) != GST_FLOW_OK) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // Copies the picture into the pooled buffer, whose size was set to exactly this many
            // bytes.
            gst_buffer_fill(buffer, 0, bgr, std::size_t(width_) * height_ * 3);
            // Example: a frame stamped at 5.2 s monotonic, with base time 5.0 s, gets PTS 0.2 s.
            GST_BUFFER_PTS(buffer) = GstClockTime(info.MonotonicNs) - base;
            GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_OFFSET(buffer) = info.Sequence;
            // The appsrc takes the buffer either way. A refused push counts as neither delivered
            // nor dropped.
            if (gst_app_src_push_buffer(GST_APP_SRC(s.src), buffer) == GST_FLOW_OK)
                delivered_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // The counters are read outside the lock, so the figures may come from slightly different
    // moments.
    OutletStats stats() const override {
        OutletStats st;
        st.offered = offered_.load();
        st.delivered = delivered_.load();
        st.dropped = dropped_.load();
        std::lock_guard g(mutex_);
        st.consumers = unsigned(sinks_.size());
        return st;
    }

private:
    struct Sink {
        GstRTSPMedia* media;  // identifies the sink only
        GstElement* src;      // a reference
    };
    const uint32_t width_, height_;
    GstBufferPool* pool_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Sink> sinks_;  // guarded by mutex_
    std::atomic<uint64_t> offered_{0}, delivered_{0}, dropped_{0};
};

using FeedRef = std::shared_ptr<RtspFeed>;

// Destroy notify of each signal connection. Every connection owns a heap FeedRef, so the feed
// lives as long as any factory or media still has a handler on it.
void releaseFeedRef(gpointer data, GClosure*) { delete static_cast<FeedRef*>(data); }

void onMediaUnprepared(GstRTSPMedia* media, gpointer data) { (*static_cast<FeedRef*>(data))->detach(media); }

// Finds the appsrc that the launch line names src, searching the media's bin. A media without one
// is left unfed. The reference from the lookup passes to the feed, and a new FeedRef is connected
// to unprepared so the sink is detached later.
void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    const FeedRef& feed = *static_cast<FeedRef*>(data);
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* src = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
    gst_object_unref(bin);
    if (!src) return;
    feed->attach(media, src);
    g_signal_connect_data(media, "unprepared", G_CALLBACK(onMediaUnprepared), new FeedRef(feed), releaseFeedRef,
                          GConnectFlags(0));
}

// The appsrc caps state BGR at the feed's size, matching the pooled buffer size, and videoconvert
// turns it into I420 for either encoder. Example: rate 30 gives key-int-max=30.
std::string launchLine(RtspCodec codec, uint32_t width, uint32_t height, uint32_t rate) {
    const std::string source =
        "appsrc name=src is-live=true format=time do-timestamp=false block=false "
        "caps=video/x-raw,format=BGR,width=" +
        std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=" + std::to_string(rate) +
        "/1 ! videoconvert ! video/x-raw,format=I420";
    // pt 26 is the static JPEG payload type. H.264 uses dynamic 96 and, with config-interval=-1,
    // sends the parameter sets with each key frame.
    if (codec == RtspCodec::Mjpeg) return "( " + source + " ! jpegenc quality=85 ! rtpjpegpay name=pay0 pt=26 )";
    // A key frame each second at most, so a viewer joining late waits no longer.
    return "( " + source +
           " ! x264enc tune=zerolatency speed-preset=ultrafast sliced-threads=false bframes=0 key-int-max=" +
           std::to_string(rate) +
           " ! video/x-h264,profile=constrained-baseline ! rtph264pay name=pay0 pt=96 "
           "config-interval=-1 )";
}

// The same role name goes into the digest token and into each factory's permissions, which is what
// gives authenticated users access to the media.
constexpr const char* kViewerRole = "viewer";

}  // namespace

// feeds keeps one entry per serial so removeCamera can end a camera's streams. viewers counts only
// clients that have sent a PLAY.
struct RtspServer::Impl {
    RtspOptions options;
    ViewerEvent onViewer;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GstRTSPServer* server = nullptr;
    GstRTSPMountPoints* mounts = nullptr;
    GstRTSPAuth* auth = nullptr;
    guint sourceId = 0;
    uint16_t port = 0;
    std::thread thread;
    std::atomic<unsigned> viewers{0};
    std::mutex feedsMutex;
    std::vector<std::pair<std::string, FeedRef>> feeds;  // by serial, guarded by feedsMutex

    // The thread exists only after a successful attach, so a create that failed skips straight to
    // releasing the objects.
    ~Impl() {
        if (thread.joinable()) {
            // The clients go on the server's own thread, then the loop ends.
            GSource* idle = g_idle_source_new();
            g_source_set_callback(
                idle,
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<Impl*>(data);
                    gst_rtsp_server_client_filter(
                        self->server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
                        nullptr);
                    g_main_loop_quit(self->loop);
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
            g_source_attach(idle, context);
            g_source_unref(idle);
            thread.join();
        }
        // After the loop has stopped, the server's listening source is removed from the context.
        if (sourceId) {
            if (GSource* source = g_main_context_find_source_by_id(context, sourceId)) g_source_destroy(source);
        }
        {
            std::lock_guard g(feedsMutex);
            // Streams are ended before the references go; media handlers may keep a feed alive
            // after this.
            for (auto& [serial, feed] : feeds) feed->endAll();
            feeds.clear();
        }
        if (mounts) g_object_unref(mounts);
        if (auth) g_object_unref(auth);
        if (server) g_object_unref(server);
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }

    // Clients that never sent PLAY carry no mark and change no count.
    static void onClientClosed(GstRTSPClient* client, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const auto* address = static_cast<const char*>(g_object_get_data(G_OBJECT(client), "tarn-watching"));
        if (!address) return;
        const unsigned now = self->viewers.fetch_sub(1) - 1;
        if (self->onViewer) self->onViewer(false, address, now);
    }

    // A second PLAY from the same client, e.g. after a pause, finds the mark and is not counted
    // again.
    static void onPlayRequest(GstRTSPClient* client, GstRTSPContext*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_object_get_data(G_OBJECT(client), "tarn-watching")) return;
        // The address, kept for the viewer's leaving, when the connection is gone.
        const std::string address = clientAddress(client);
        g_object_set_data_full(G_OBJECT(client), "tarn-watching", g_strdup(address.c_str()), g_free);
        const unsigned now = self->viewers.fetch_add(1) + 1;
        if (self->onViewer) self->onViewer(true, address, now);
    }

    // Every client gets both handlers, with the Impl as data; they run on the server thread.
    static void onClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
        g_signal_connect(client, "play-request", G_CALLBACK(onPlayRequest), data);
        g_signal_connect(client, "closed", G_CALLBACK(onClientClosed), data);
    }

    // Returns "?" when the connection or its IP is not available.
    static std::string clientAddress(GstRTSPClient* client) {
        GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
        const char* ip = connection ? gst_rtsp_connection_get_ip(connection) : nullptr;
        return ip ? ip : "?";
    }
};

RtspServer::RtspServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RtspServer::~RtspServer() = default;

// The checks come before any GStreamer work, so a refused configuration creates nothing.
std::unique_ptr<RtspServer> RtspServer::create(const RtspOptions& options, ViewerEvent onViewer, std::string& error) {
    // Exactly one of user and password given is refused; both empty means no authentication.
    if (options.user.empty() != options.password.empty()) {
        error = "a user needs a password, and a password a user";
        return nullptr;
    }
    if (!isLoopbackAddress(options.address) && options.user.empty() && !options.allowNoAuth) {
        error = "serving on " + options.address +
                " lets anyone on the network watch: give a user and a password file, or --no-auth";
        return nullptr;
    }
    // GStreamer is initialised only once per process, however many servers are created.
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    auto impl = std::make_unique<Impl>();
    Impl& s = *impl;
    s.options = options;
    s.onViewer = std::move(onViewer);
    s.context = g_main_context_new();
    s.loop = g_main_loop_new(s.context, FALSE);
    s.server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(s.server, options.address.c_str());
    gst_rtsp_server_set_service(s.server, std::to_string(options.port).c_str());
    s.mounts = gst_rtsp_server_get_mount_points(s.server);
    if (!options.user.empty()) {
        s.auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_supported_methods(s.auth, GST_RTSP_AUTH_DIGEST);
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kViewerRole, nullptr);
        gst_rtsp_auth_add_digest(s.auth, options.user.c_str(), options.password.c_str(), token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(s.server, s.auth);
    }
    g_signal_connect(s.server, "client-connected", G_CALLBACK(Impl::onClientConnected), &s);
    // Zero means the socket could not be bound. Returning here destroys impl with no thread
    // started.
    s.sourceId = gst_rtsp_server_attach(s.server, s.context);
    if (!s.sourceId) {
        error = "cannot listen on " + options.address + " port " + std::to_string(options.port) +
                " (in use, or not an address of this machine)";
        return nullptr;
    }
    // With port 0 the server picks a free port, so the bound port is read back for port() and
    // url().
    s.port = uint16_t(gst_rtsp_server_get_bound_port(s.server));
    // Captures the Impl by reference. This stays valid because the Impl keeps its heap address
    // when impl moves into the RtspServer. Making the context thread-default lets sources created
    // later on this thread attach to it.
    s.thread = std::thread([&s] {
        g_main_context_push_thread_default(s.context);
        g_main_loop_run(s.loop);
        g_main_context_pop_thread_default(s.context);
    });
    return std::unique_ptr<RtspServer>(new RtspServer(std::move(impl)));
}

std::shared_ptr<Outlet> RtspServer::addCamera(const CameraIdentity& camera, uint32_t width, uint32_t height,
                                              uint32_t rate, bool first) {
    Impl& s = *impl_;
    // Example: 0 becomes 1 and 500 becomes 240. The value sets both the caps framerate and the
    // key-frame interval.
    rate = std::clamp<uint32_t>(rate, 1, 240);
    auto feed = std::make_shared<RtspFeed>(width, height);
    // Each mounted path gets its own factory, but every factory holds the same feed, so viewers of
    // /camera and /SERIAL get the same frames.
    const auto mount = [&](const std::string& path) {
        GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(factory, launchLine(s.options.codec, width, height, rate).c_str());
        // One pipeline for every viewer: a late one does not restart it.
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        // With authentication, only the viewer role may access this factory's media and construct
        // it.
        if (s.auth)
            gst_rtsp_media_factory_add_role(factory, kViewerRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN,
                                            TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
        g_signal_connect_data(factory, "media-configure", G_CALLBACK(onMediaConfigure), new FeedRef(feed),
                              releaseFeedRef, GConnectFlags(0));
        gst_rtsp_mount_points_add_factory(s.mounts, path.c_str(), factory);  // takes the factory
    };
    mount("/" + camera.serial);
    if (first) mount("/camera");
    std::lock_guard g(s.feedsMutex);
    s.feeds.emplace_back(camera.serial, feed);
    return feed;
}

void RtspServer::removeCamera(const std::string& serial, bool first) {
    Impl& s = *impl_;
    // Unmounting stops new sessions. Live media keep their own FeedRef until they are unprepared.
    gst_rtsp_mount_points_remove_factory(s.mounts, ("/" + serial).c_str());
    if (first) gst_rtsp_mount_points_remove_factory(s.mounts, "/camera");
    std::lock_guard g(s.feedsMutex);
    for (auto it = s.feeds.begin(); it != s.feeds.end(); ++it) {
        if (it->first != serial) continue;
        // Existing viewers' streams end through end-of-stream on each appsrc.
        it->second->endAll();
        s.feeds.erase(it);
        return;
    }
}

uint16_t RtspServer::port() const { return impl_->port; }
unsigned RtspServer::viewers() const { return impl_->viewers.load(); }

std::string RtspServer::url(const std::string& path, const std::string& host) const {
    std::string h = host.empty() ? impl_->options.address : host;
    if (h == "0.0.0.0") h = "127.0.0.1";
    if (h.find(':') != std::string::npos) h = "[" + h + "]";
    return "rtsp://" + h + ":" + std::to_string(impl_->port) + path;
}

}  // namespace tarn::publish
