#pragma once
// The link to one camera: finds and takes the first free camera among the
// transport's slots, exchanges command blocks with it, fetches and repairs
// raw frames. Every exchange holds the link's lock, so the capture thread,
// the trigger poller and on-demand calls may share one link.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "in_use_marker.h"
#include "transport.h"
#include "wire.h"

namespace tarn::device {

// Results of the link's operations (the SDK's status codes).
enum LinkStatus : int {
    kLinkOk = 0,
    kLinkBadRequest = 5,  // a frame size outside 1 .. kMaxFrameBytes
    kLinkNoCamera = 9,
    kLinkSerialUnknown = 12,  // asked by serial: no attached camera has it
    kLinkInUse = 13,          // asked by serial: the camera is held elsewhere
    kLinkAlreadyOpen = 255,
    kLinkSizeMismatch = 4105,
    kLinkTransferFailed = 4108,
    kLinkNotOpen = 4110,
};

inline constexpr uint32_t kMaxFrameBytes = 2048u * 1536u;
inline constexpr std::size_t kDataBufferSize = kMaxFrameBytes + 256;
inline constexpr unsigned kWriteTimeoutMs = 1000;
inline constexpr unsigned kDefaultReadTimeoutMs = 2000;
inline constexpr std::size_t kMaxSerialChars = 39;
// Language of the serial string: US English, what single-language devices answer.
inline constexpr uint16_t kSerialLanguage = 0x0409;

class DeviceLink {
public:
    explicit DeviceLink(std::unique_ptr<Transport> transport);
    virtual ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Takes the first free camera, or with a serial only the free camera
    // whose serial text is that one. ordinal: its place among all matching
    // cameras, held or not. 0, kLinkNoCamera (no free camera), kLinkAlreadyOpen;
    // with a serial kLinkSerialUnknown or kLinkInUse instead of kLinkNoCamera.
    int open(uint32_t& ordinal, const std::string& serial = {});
    void close();
    // Closes and takes the same camera again: the one with the serial text
    // of the last open (any free camera when it had none).
    int reopen();
    bool isOpen() const;
    // Cameras that could be opened now (a held one is not counted).
    uint32_t count() const;
    std::string serial() const;

    // One frame of cap.width x cap.height bytes into dest (transposed when the
    // orientation bit is set). timeoutMs 0 = the default response time-out.
    // underWay, when given, is called once the camera has answered and its
    // data is under way, with the link's lock held: it must not call the link.
    int frameRequest(const WireCapInfo& cap, uint8_t* dest, unsigned timeoutMs,
                     const std::function<void()>& underWay = {});
    // The same with the external-trigger mode; triggered when the camera
    // reports the trigger in bits 0-1 of its status word.
    int externalFrameRequest(WireCapInfo cap, uint8_t* dest, unsigned timeoutMs, bool& triggered);
    // The short command; the answer is the response's 16-bit status word.
    int bitOperation(int32_t value, uint32_t& answer);
    uint16_t lastStatusWord() const;

    static uint8_t wireGain(uint8_t gain);

private:
    int frameRequestLocked(const WireCapInfo& cap, uint8_t* dest, unsigned timeoutMs,
                           const std::function<void()>& underWay = {});
    int exchangeLocked(const std::function<void()>& underWay);
    void closeLocked();
    int openLocked(uint32_t& ordinal, const std::string& serial, bool* sawHeld = nullptr);
    std::string readSerialLocked();

    mutable std::mutex lock_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<TransportDevice> device_;
    std::unique_ptr<InUseMarker> marker_;
    std::unique_ptr<uint8_t[]> data_;
    std::string serial_;
    std::optional<std::string> watched_;  // the serial this link told the device watch it holds
    CommandBlock staged_;
    uint32_t expectedSize_ = 0;
    ResponseBlock lastResponse_;
    unsigned readTimeoutMs_ = 0;
    uint16_t lastStatusWord_ = 0;
};

}  // namespace tarn::device
