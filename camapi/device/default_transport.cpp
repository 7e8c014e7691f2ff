/*
 * Chooses the transport: a non-empty QN_CAMERA_DIR selects the simulated transport over that
 * directory, and anything else selects USB.
 */
#include <cstdlib>

#include "sim_transport.h"
#include "transport.h"
#include "usb_transport.h"

namespace tarn::device {

std::unique_ptr<Transport> makeDefaultTransport() {
    if (const char* dir = std::getenv("QN_CAMERA_DIR"); dir && *dir) return std::make_unique<SimTransport>(dir);
    return std::make_unique<UsbTransport>();
}

}  // namespace tarn::device
