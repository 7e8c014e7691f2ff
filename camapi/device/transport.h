#pragma once
// The bus under the device link: up to eight device slots, each opened shared
// and then claimed for exclusive use. UsbTransport (libusb) and SimTransport
// (the camera simulator's sockets) implement it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarn::device {

inline constexpr int kMaxSlots = 8;

enum class XferStatus {
    Ok,
    Timeout,  // the transfer was cancelled after its time-out
    Error,    // the device failed or vanished
};

struct XferResult {
    XferStatus status = XferStatus::Error;
    std::size_t transferred = 0;
};

// One opened device slot. Not thread-safe: the device link serialises use.
class TransportDevice {
public:
    virtual ~TransportDevice() = default;
    // The vendor id of the device descriptor, or nothing when the request fails.
    virtual std::optional<uint16_t> vendorId() = 0;
    // The raw string descriptor `index` (length byte, type byte, UTF-16LE), or
    // nothing when the request fails.
    virtual std::optional<std::vector<uint8_t>> stringDescriptor(uint8_t index, uint16_t languageId) = 0;
    // Takes the device for exclusive use; false when another holder has it.
    virtual bool claim() = 0;
    virtual XferResult bulkWrite(std::span<const uint8_t> data, unsigned timeoutMs) = 0;
    // Reads up to data.size() bytes; a short transfer ends early.
    virtual XferResult bulkRead(std::span<uint8_t> data, unsigned timeoutMs) = 0;
    // Tells this attachment from an earlier one in the same slot, so that a
    // quick unplug and replug is not missed; empty where nothing tells.
    virtual std::string attachment() const { return {}; }
};

// Tells when the devices of a transport may have come or gone. One thread
// waits; any thread may interrupt.
class ChangeNotifier {
public:
    virtual ~ChangeNotifier() = default;
    // True when a change may have happened within the time-out; false when it
    // passed quietly or interrupt() was called.
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    virtual void interrupt() = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Opens slot 0..kMaxSlots-1 shared (no claim); nothing when the slot is empty.
    virtual std::unique_ptr<TransportDevice> openSlot(int slot) = 0;
    // Distinguishes the in-use markers of independent buses (empty for the
    // system's USB, the folder for a simulator).
    virtual std::string markerScope() const = 0;
    // Nothing where the platform cannot tell: the devices are then polled.
    virtual std::unique_ptr<ChangeNotifier> changeNotifier() { return nullptr; }
};

// The transport chosen by the environment: QN_CAMERA_DIR set selects the
// simulator sockets in that folder, otherwise libusb.
std::unique_ptr<Transport> makeDefaultTransport();

}  // namespace tarn::device
