#pragma once
// The socket protocol between SimTransport (host side) and the camera
// simulator (camera side). One Unix stream socket per camera slot, named
// "usbscan<N>" in the simulator's folder; each connection is one opened device.
//
// Every message is a 16-byte header, little-endian: type, arg0, arg1, length,
// followed by `length` payload bytes. Requests are answered in order with the
// reply type (type | kReply), except kBulkIn, which is answered only when the
// camera has data (possibly never), and kCancel, which has no reply.
//
//   kDescriptor            reply arg0 0 ok; payload 8 bytes: vendor, product,
//                          bcdDevice, language id (u16 each)
//   kString  arg0 index, arg1 language
//                          reply arg0 0 ok or 1 stall; payload: the string
//                          descriptor (length byte, type 3, UTF-16LE text)
//   kClaim                 reply arg0 0 claimed or 1 busy (one connection per
//                          slot holds the interface; closing releases it)
//   kBulkOut payload       reply arg0 0 accepted or 1 error (not claimed)
//   kBulkIn  arg0 sequence, arg1 maximum length
//                          reply arg0 sequence, arg1 0 ok or 1 error; payload
//                          at most arg1 bytes (fewer: a short transfer)
//   kCancel  arg0 sequence drops that pending bulk-in
//
// Stale bulk-in replies (a sequence that was cancelled) are discarded by the
// host. A new kBulkOut makes the camera drop data it has not yet delivered.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarn::simproto {

enum Type : uint32_t {
    kDescriptor = 1,
    kString = 2,
    kClaim = 3,
    kBulkOut = 4,
    kBulkIn = 5,
    kCancel = 6,
    kReply = 0x80,
};

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr uint32_t kMaxPayload = 16u << 20;  // guard against garbage lengths
inline constexpr int kSlots = 8;

struct Header {
    uint32_t type = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    uint32_t length = 0;
};

std::string slotSocketName(int slot);  // "usbscan<slot>"

void encodeHeader(const Header& h, std::span<uint8_t, kHeaderSize> out);
Header decodeHeader(std::span<const uint8_t, kHeaderSize> in);

// Blocking socket helpers. They retry on EINTR and never raise SIGPIPE.
// deadlineMs < 0 waits without limit. Result: bytes done, or -1 on error or
// end of stream, or -2 when the deadline passed first.
long sendAll(int fd, const void* data, std::size_t len);
long recvAll(int fd, void* data, std::size_t len, int deadlineMs);

// Sends a header and its payload as one message.
bool sendMessage(int fd, const Header& h, std::span<const uint8_t> payload = {});

}  // namespace tarn::simproto
