#pragma once
// Wire records of the camera protocol: the 36-byte capture record, the 64-byte
// command and response blocks. Encoded field by field, little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarn::device {

inline constexpr std::size_t kCapInfoWireSize = 36;
inline constexpr std::size_t kBlockSize = 64;
inline constexpr uint16_t kCommandMaj = 14;
inline constexpr uint32_t kCommandMinFrame = 1;
inline constexpr uint32_t kCommandMinBitOperation = 4;
inline constexpr uint32_t kBitOperationSize = 44;
inline constexpr uint16_t kCameraVendorId = 0x8088;

// The capture record as it travels: the host address field is carried but has
// no meaning to the camera.
struct WireCapInfo {
    uint32_t buffer = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t horizontalOffset = 0;
    uint32_t verticalOffset = 0;
    uint32_t exposure = 0;
    std::array<uint8_t, 3> gain{};
    uint8_t control = 0;
    uint32_t mode = 0;
    uint32_t reserved = 0;

    bool operator==(const WireCapInfo&) const = default;
};

struct CommandBlock {
    uint32_t size = 0;
    uint16_t commandMaj = 0;
    uint16_t statusMaj = 0;
    uint32_t commandMin = 0;
    int32_t status = 0;
    WireCapInfo capInfo;

    bool operator==(const CommandBlock&) const = default;
};

struct ResponseBlock {
    uint32_t size = 0;
    uint16_t commandMaj = 0;
    uint16_t statusMaj = 0;
    uint32_t result = 0;
    uint32_t status = 0;
    WireCapInfo capInfo;

    bool operator==(const ResponseBlock&) const = default;
};

using Block = std::array<uint8_t, kBlockSize>;

void encodeCapInfo(const WireCapInfo& c, std::span<uint8_t, kCapInfoWireSize> out);
WireCapInfo decodeCapInfo(std::span<const uint8_t, kCapInfoWireSize> in);

Block encodeCommand(const CommandBlock& c);  // reserved tail is zero
CommandBlock decodeCommand(std::span<const uint8_t, kBlockSize> in);
Block encodeResponse(const ResponseBlock& r);
ResponseBlock decodeResponse(std::span<const uint8_t, kBlockSize> in);

// Little-endian helpers shared by every encoder of outside bytes.
inline void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace tarn::device
