#pragma once
// The camera as a PipeWire Video/Source node: a driving pw_stream that runs
// one graph cycle per frame offered, in BGR and, at even sizes, I420 and
// YUY2, with exposure and the three gains as the node's controls.
//
// Threads: offer() copies the picture into the outlet's hand-over buffer
// under frameMutex_ only and wakes the PipeWire loop thread, which converts
// it into a buffer of the stream. A frame the loop has not taken before the
// next arrives is dropped and counted; no consumer holds up the capture.
#include <memory>
#include <string>

#include "outlet.h"

namespace tarn::publish {

class PipeWireCamera final : public Outlet {
public:
    struct Options {
        CameraIdentity camera;
        uint32_t width = 0, height = 0;
        uint32_t rate = 30;  // nominal frames per second, for consumers that want one
        ControlValues controls;
        // A consumer changed the controls: called on the PipeWire loop
        // thread, values already clamped. May call setControls().
        std::function<void(const ControlValues&)> onControls;
    };

    // Connects to the PipeWire daemon of this session and creates the node;
    // null with error set when there is none or it refuses.
    static std::unique_ptr<PipeWireCamera> create(Options options, std::string& error);
    ~PipeWireCamera() override;  // removes the node

    void offer(const unsigned char* bgr, const QN_FrameInfo& info) override;
    OutletStats stats() const override;
    // The controls changed elsewhere (a control panel): shown to consumers.
    void setControls(const ControlValues& values);
    // tarn-SERIAL, the name consumers target.
    std::string nodeName() const;

    struct Impl;

private:
    explicit PipeWireCamera(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The node name of a camera's serial: tarn-SERIAL, with characters PipeWire
// names do not carry well replaced.
std::string nodeNameOf(const std::string& serial);

}  // namespace tarn::publish
