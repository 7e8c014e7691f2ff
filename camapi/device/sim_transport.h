#pragma once
// The transport to the camera simulator: slot N is the Unix socket
// "usbscan<N>" in the simulator's folder (see sim_protocol.h).
#include <string>

#include "transport.h"

namespace tarn::device {

class SimTransport final : public Transport {
public:
    explicit SimTransport(std::string dir);
    std::unique_ptr<TransportDevice> openSlot(int slot) override;
    std::string markerScope() const override { return scope_; }
    // Watches the folder for slot sockets that appear or go (inotify).
    std::unique_ptr<ChangeNotifier> changeNotifier() override;

private:
    std::string dir_;
    std::string scope_;
};

}  // namespace tarn::device
