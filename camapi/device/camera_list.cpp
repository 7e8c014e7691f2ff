/*
 * Lists the cameras on a transport without claiming any. Slots are scanned in order and only
 * devices with the camera vendor ID are kept, numbered the same way DeviceLink::open numbers them.
 * Each entry records its slot, whether an in-use marker is held, its serial and its attachment.
 * readSerial decodes string descriptor 3 by keeping the low byte of each two-byte character.
 */
#include "camera_list.h"

#include <algorithm>

#include "device_link.h"
#include "in_use_marker.h"

namespace tarn::device {

std::optional<std::string> readSerial(TransportDevice& device, std::size_t maxChars) {
    auto desc = device.stringDescriptor(3, kSerialLanguage);
    if (!desc || desc->empty()) return std::nullopt;
    // Byte 0 of the descriptor gives its length, capped by the bytes actually received. A length
    // of 10 yields (10-2)/2 = 4 characters, at most maxChars.
    const std::size_t length = std::min<std::size_t>((*desc)[0], desc->size());
    const std::size_t chars = std::min(length >= 2 ? (length - 2) / 2 : 0, maxChars);
    std::string text;
    for (std::size_t j = 0; j < chars; ++j) {
        const char ch = static_cast<char>((*desc)[2 + 2 * j]);
        if (ch == '\0') break;  // a zero would end the caller's text early anyway
        text.push_back(ch);
    }
    return text;
}

std::vector<AttachedCamera> listCameras(Transport& transport, std::size_t maxSerialChars) {
    std::vector<AttachedCamera> out;
    uint32_t matches = 0;
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        auto dev = transport.openSlot(slot);
        if (!dev) continue;
        const auto vendor = dev->vendorId();
        if (!vendor || *vendor != kCameraVendorId) continue;
        AttachedCamera cam;
        // ordinal counts every vendor match, held or free.
        cam.ordinal = matches++;
        cam.slot = slot;
        cam.inUse = InUseMarker::isHeld(transport.markerScope(), slot);
        // A failed serial read becomes an empty serial.
        cam.serial = readSerial(*dev, maxSerialChars).value_or(std::string());
        cam.attachment = dev->attachment();
        out.push_back(std::move(cam));
    }
    return out;
}

}  // namespace tarn::device
