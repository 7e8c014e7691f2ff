#pragma once
// What the publishing outlets share: the camera they show, its controls,
// and the one call through which a program hands them its frames.
#include <cstdint>
#include <functional>
#include <string>

#include "qn_usb2.h"

namespace tarn::publish {

inline constexpr uint16_t kCameraVendorId = 0x8088;

struct CameraIdentity {
    std::string serial;  // names the node and the stream path
    std::string model = "ORVEL ZAD USB 2.0 camera";
    uint16_t vendorId = kCameraVendorId;
    uint16_t productId = 0;  // 0: not known, left out
};

// The settings a consumer may change: exposure in camera units, gains 0..63.
struct ControlValues {
    uint32_t exposure = 0;
    uint8_t gain[3] = {};  // red, green, blue
    bool operator==(const ControlValues&) const = default;
};
inline constexpr uint32_t kMaxExposure = 65535;
inline constexpr uint8_t kMaxGain = 63;

struct OutletStats {
    uint64_t offered = 0;    // frames handed to the outlet while someone watched
    uint64_t delivered = 0;  // frames that reached the outlet's consumers
    uint64_t dropped = 0;    // frames a slow consumer cost
    uint32_t consumers = 0;  // watching now (as far as the outlet can tell)
};

class Outlet {
public:
    virtual ~Outlet() = default;
    // A top-down BGR picture (stride width * 3) and its description, on the
    // capture thread. Copies what it needs and returns without waiting for
    // any consumer; a picture of another size than the outlet's is skipped.
    virtual void offer(const unsigned char* bgr, const QN_FrameInfo& info) = 0;
    virtual OutletStats stats() const = 0;
};

}  // namespace tarn::publish
