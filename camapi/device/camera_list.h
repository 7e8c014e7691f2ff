#pragma once
// The cameras attached to a transport, held or free, as the link would find
// them, without taking any.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport.h"

namespace tarn::device {

struct AttachedCamera {
    uint32_t ordinal = 0;    // as DeviceLink::open() numbers it
    int slot = 0;            // of the transport
    bool inUse = false;      // another handle or process holds it
    std::string serial;      // empty when the camera gave none
    std::string attachment;  // see TransportDevice::attachment()
};

// At most maxSerialChars characters of each serial.
std::vector<AttachedCamera> listCameras(Transport& transport, std::size_t maxSerialChars);

// The serial text of string descriptor 3, cut at maxChars or at a zero;
// nothing when the request fails.
std::optional<std::string> readSerial(TransportDevice& device, std::size_t maxChars);

}  // namespace tarn::device
