/*
 * Takes, talks to and gives up one camera. open scans the transport's slots, skips other vendors
 * and, when a serial is given, other serials, then takes an in-use marker and claims the device. A
 * frame request stages a command block, exchanges it, and reads the padded data into data_. The
 * data is then repaired and copied, or transposed, into the caller's buffer. Public calls other
 * than count() lock lock_ and call the Locked helpers, which expect the lock held. The device
 * watch is told which serial the link holds.
 */
#include "device_link.h"

#include <algorithm>
#include <cstring>

#include "camera_list.h"
#include "device_watch.h"
#include "frame_fixups.h"

namespace tarn::device {

DeviceLink::DeviceLink(std::unique_ptr<Transport> transport)
    : transport_(std::move(transport)), data_(std::make_unique_for_overwrite<uint8_t[]>(kDataBufferSize)) {}

DeviceLink::~DeviceLink() {
    close();
    // watched_ is set by the first successful open and survives close(), so the watch hold lasts
    // as long as the link.
    if (watched_) DeviceWatch::instance().release(transport_->markerScope(), *watched_);
}

bool DeviceLink::isOpen() const {
    std::lock_guard g(lock_);
    return device_ != nullptr;
}

std::string DeviceLink::serial() const {
    std::lock_guard g(lock_);
    return serial_;
}

uint16_t DeviceLink::lastStatusWord() const {
    std::lock_guard g(lock_);
    return lastStatusWord_;
}

int DeviceLink::open(uint32_t& ordinal, const std::string& serial) {
    std::lock_guard g(lock_);
    bool sawHeld = false;
    const int status = openLocked(ordinal, serial, &sawHeld);
    // Without a serial, a failed search stays kLinkNoCamera. With a serial, having seen a matching
    // but held camera gives kLinkInUse; otherwise the result is kLinkSerialUnknown.
    if (status != kLinkNoCamera || serial.empty()) return status;
    return sawHeld ? kLinkInUse : kLinkSerialUnknown;
}

int DeviceLink::openLocked(uint32_t& ordinal, const std::string& serial, bool* sawHeld) {
    if (device_) return kLinkAlreadyOpen;
    uint32_t matches = 0;
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        auto dev = transport_->openSlot(slot);
        if (!dev) continue;
        const auto vendor = dev->vendorId();
        if (!vendor || *vendor != kCameraVendorId) continue;
        // mine counts every vendor match before the serial and marker checks, so ordinals agree
        // with listCameras.
        const uint32_t mine = matches++;
        // Another camera must never stand in for this one: it would get this
        // one's settings and mix its pictures into a recording.
        // A serial longer than the kept one is compared as far as it is kept.
        if (!serial.empty() && readSerial(*dev, std::max(serial.size(), kMaxSerialChars)) != serial) continue;
        std::unique_ptr<InUseMarker> marker;
        // A busy marker or a failed claim counts as held and moves to the next slot. A marker
        // taken just before a failed claim is dropped at the end of the iteration.
        if (InUseMarker::acquire(transport_->markerScope(), slot, marker) == InUseMarker::Result::Busy ||
            !dev->claim()) {  // the claim keeps out programs that do not know the marker
            if (sawHeld) *sawHeld = true;
            continue;
        }
        device_ = std::move(dev);
        marker_ = std::move(marker);
        ordinal = mine;
        // The serial is read again after the claim. If that read fails, the previous serial_ is
        // kept.
        serial_ = readSerialLocked();
        if (watched_ != serial_) {
            // Lost and back events follow the camera this link stands for.
            auto& watch = DeviceWatch::instance();
            if (watched_) watch.release(transport_->markerScope(), *watched_);
            watch.hold(transport_->markerScope(), serial_);
            watched_ = serial_;
        }
        return kLinkOk;
    }
    return kLinkNoCamera;
}

std::string DeviceLink::readSerialLocked() { return readSerial(*device_, kMaxSerialChars).value_or(serial_); }

void DeviceLink::close() {
    std::lock_guard g(lock_);
    closeLocked();
}

void DeviceLink::closeLocked() {
    device_.reset();
    marker_.reset();
}

int DeviceLink::reopen() {
    std::lock_guard g(lock_);
    closeLocked();
    uint32_t ordinal = 0;
    // The new ordinal is discarded; only the status is returned.
    return openLocked(ordinal, serial_);
}

uint32_t DeviceLink::count() const {
    // Only shared opens and the marker: no exchange, so no lock is needed.
    uint32_t n = 0;
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        auto dev = transport_->openSlot(slot);
        if (!dev) continue;
        const auto vendor = dev->vendorId();
        if (vendor && *vendor == kCameraVendorId && !InUseMarker::isHeld(transport_->markerScope(), slot)) ++n;
    }
    return n;
}

// Only the low 6 bits count. Values 0-32 pass unchanged, and 33-47 gain 48 (40 becomes 88). Values
// 48-63 map to 96 plus half the excess (63 becomes 96 + 7 = 103).
uint8_t DeviceLink::wireGain(uint8_t gain) {
    const unsigned i = gain & 0x3F;
    if (i <= 32) return static_cast<uint8_t>(i);
    if (i <= 47) return static_cast<uint8_t>(i + 48);
    return static_cast<uint8_t>(96 + (i - 48) / 2);
}

int DeviceLink::exchangeLocked(const std::function<void()>& underWay) {
    if (!device_) return kLinkNotOpen;
    const Block command = encodeCommand(staged_);
    // A command that did not go out shows as a failed or mismatched response.
    (void)device_->bulkWrite(command, kWriteTimeoutMs);

    Block response{};
    // A staged time-out of 0 falls back to kDefaultReadTimeoutMs.
    const unsigned timeout = readTimeoutMs_ ? readTimeoutMs_ : kDefaultReadTimeoutMs;
    const XferResult r = device_->bulkRead(response, timeout);
    if (r.status != XferStatus::Ok || r.transferred < kBlockSize) return kLinkTransferFailed;
    const ResponseBlock head = decodeResponse(response);
    // The response must announce the staged size. lastResponse_ is updated only after this check
    // passes.
    if (head.size != expectedSize_) return kLinkSizeMismatch;
    lastResponse_ = head;
    // underWay runs after the response and before the data read, with the lock still held.
    if (underWay) underWay();

    // Data is read in whole 512-byte units, so 1000 bytes round up to 1024. The data read always
    // uses the default time-out.
    const std::size_t length = (std::size_t(staged_.size) + 511) & ~std::size_t(511);
    const XferResult d = device_->bulkRead({data_.get(), length}, kDefaultReadTimeoutMs);
    // Short data would leave stale bytes in the frame: it is a failed transfer.
    if (d.status != XferStatus::Ok || d.transferred < staged_.size) return kLinkTransferFailed;
    return kLinkOk;
}

int DeviceLink::frameRequest(const WireCapInfo& cap, uint8_t* dest, unsigned timeoutMs,
                             const std::function<void()>& underWay) {
    std::lock_guard g(lock_);
    return frameRequestLocked(cap, dest, timeoutMs, underWay);
}

int DeviceLink::frameRequestLocked(const WireCapInfo& cap, uint8_t* dest, unsigned timeoutMs,
                                   const std::function<void()>& underWay) {
    // The product is computed in 64 bits, so a large width and height cannot wrap past the
    // kMaxFrameBytes check.
    const uint64_t bytes = uint64_t(cap.width) * cap.height;
    if (!dest || bytes == 0 || bytes > kMaxFrameBytes) return kLinkBadRequest;
    readTimeoutMs_ = timeoutMs;
    staged_.size = static_cast<uint32_t>(bytes);
    staged_.commandMaj = kCommandMaj;
    staged_.statusMaj = 0;
    staged_.commandMin = kCommandMinFrame;
    staged_.status = 0;
    staged_.capInfo = cap;
    // Only the staged copy gets wire gains; cap keeps the caller's values.
    for (auto& gain : staged_.capInfo.gain) gain = wireGain(gain);
    expectedSize_ = staged_.size;

    if (const int status = exchangeLocked(underWay); status != kLinkOk) return status;

    // Repair works in place in data_ before the copy, using the requested width, height and
    // exposure.
    repairReadout(data_.get(), cap.width, cap.height, cap.exposure);
    // Bit 0x80 of control selects the transposed copy.
    if (cap.control & 0x80)
        transposeFrame(data_.get(), cap.width, cap.height, dest);
    else
        std::memcpy(dest, data_.get(), staged_.size);
    // lastStatusWord_ changes only after a successful request; a failed one leaves the previous
    // word in place.
    lastStatusWord_ = lastResponse_.statusMaj;
    return kLinkOk;
}

int DeviceLink::externalFrameRequest(WireCapInfo cap, uint8_t* dest, unsigned timeoutMs, bool& triggered) {
    // Bit 0 of mode selects the external trigger. cap is a copy, so the caller's settings keep
    // their own mode.
    cap.mode |= 1;
    std::lock_guard g(lock_);
    const int status = frameRequestLocked(cap, dest, timeoutMs);
    // triggered needs success and bits 0-1 of the status word equal to 1. A word of 0x0005 counts
    // as triggered, while 0x0003 does not.
    triggered = status == kLinkOk && (lastStatusWord_ & 3) == 1;
    return status;
}

// Sends the short command with no data phase. expectedSize_, lastResponse_ and lastStatusWord_ are
// left as they were.
int DeviceLink::bitOperation(int32_t value, uint32_t& answer) {
    std::lock_guard g(lock_);
    staged_.size = kBitOperationSize;
    staged_.commandMaj = kCommandMaj;
    staged_.statusMaj = 0;
    staged_.commandMin = kCommandMinBitOperation & 0xFF;
    staged_.status = value;
    if (!device_) return kLinkNotOpen;
    (void)device_->bulkWrite(encodeCommand(staged_), kWriteTimeoutMs);
    Block response{};
    const XferResult r = device_->bulkRead(response, kDefaultReadTimeoutMs);
    if (r.status != XferStatus::Ok || r.transferred < kBlockSize) return kLinkTransferFailed;
    // The answer is the response's 16-bit statusMaj, widened.
    answer = decodeResponse(response).statusMaj;
    return kLinkOk;
}

}  // namespace tarn::device
