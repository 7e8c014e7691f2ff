#pragma once
// An RTSP server in the process: each camera is one shared media fed from
// the frames offered to its outlet (an appsrc, live), at
// rtsp://HOST:PORT/SERIAL, the first camera also at /camera.
//
// Threads: the server runs on a thread of its own with its own GLib main
// context; viewer events come from there. offer() on the capture thread
// copies into a buffer of the outlet's pool and pushes it, never waiting: an
// empty pool (the encoder or a viewer behind) drops the frame, counted.
#include <functional>
#include <memory>
#include <string>

#include "outlet.h"

namespace tarn::publish {

enum class RtspCodec { H264, Mjpeg };

struct RtspOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 8554;      // 0: a free one (see RtspServer::port)
    std::string user;          // with password: digest authentication
    std::string password;      // never logged
    bool allowNoAuth = false;  // serve beyond loopback without credentials
    RtspCodec codec = RtspCodec::H264;
};

// True for 127.0.0.0/8, ::1 and localhost.
bool isLoopbackAddress(const std::string& address);

// Parses [ADDR:]PORT (ADDR may be [v6]); false with error on bad text.
bool parseListenAddress(const std::string& text, std::string& address, uint16_t& port, std::string& error);

class RtspServer {
public:
    // A viewer came (joined true) or went, from the address given; viewers
    // is the number watching after the change.
    using ViewerEvent = std::function<void(bool joined, const std::string& address, unsigned viewers)>;

    // Refuses an address beyond loopback without credentials unless
    // allowNoAuth, half credentials, and a port it cannot bind.
    static std::unique_ptr<RtspServer> create(const RtspOptions& options, ViewerEvent onViewer, std::string& error);
    ~RtspServer();

    // The outlet of one camera, mounted at /SERIAL (and /camera when
    // first). rate: the nominal frame rate, for the key frame interval.
    std::shared_ptr<Outlet> addCamera(const CameraIdentity& camera, uint32_t width, uint32_t height, uint32_t rate,
                                      bool first);
    // Unmounts the camera's paths and ends its viewers' sessions.
    void removeCamera(const std::string& serial, bool first);

    uint16_t port() const;
    unsigned viewers() const;
    // rtsp://HOST:PORT/PATH for host (the listening address by default).
    std::string url(const std::string& path, const std::string& host = {}) const;

    struct Impl;

private:
    explicit RtspServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarn::publish
