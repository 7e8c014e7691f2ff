#pragma once
// The transport over the system's USB through libusb. Slots are the attached
// cameras (vendor 0x8088) in bus and port order, so a slot number stays with
// the socket a camera is plugged into rather than with its device address.
#include <memory>
#include <string>

#include "transport.h"

struct libusb_context;

namespace tarn::device {

class UsbTransport final : public Transport {
public:
    // Without a usable USB stack (libusb_init fails) every slot is empty.
    UsbTransport();
    ~UsbTransport() override;
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    std::unique_ptr<TransportDevice> openSlot(int slot) override;
    std::string markerScope() const override { return {}; }
    // libusb's hot-plug events for the vendor, where the platform has them.
    std::unique_ptr<ChangeNotifier> changeNotifier() override;

private:
    class Device;
    class HotplugNotifier;
    // Shared with every opened device: libusb_exit must wait for the last handle.
    std::shared_ptr<libusb_context> ctx_;
};

}  // namespace tarn::device
