/*
 * Speaks the simulator's socket protocol as one opened camera. request sends a message and reads
 * headers until the matching reply, draining other messages with skip. bulkRead does the same, but
 * it matches its own sequence number and cancels on timeout. Any broken or unparsable stream goes
 * through fail, which closes the socket, so the connection is never resynchronised.
 */
#include "sim_device.h"

#include <unistd.h>

#include <algorithm>

namespace tarn::device {

namespace {
// A stuck peer must not hold a message half-sent for longer than this.
constexpr int kMessageGraceMs = 2000;
// Deadline for the descriptor, string and claim requests.
constexpr unsigned kControlTimeoutMs = 2000;
}  // namespace

SimDevice::~SimDevice() {
    if (fd_ >= 0) ::close(fd_);
}

void SimDevice::fail() {
    // A desynchronised stream cannot be trusted again: every later call fails.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

SimDevice::Wait SimDevice::readHeader(simproto::Header& h, int timeoutMs) {
    uint8_t head[simproto::kHeaderSize];
    // Only the wait for the first byte may time out. Once a header has begun, a timeout or error
    // means a broken stream, since bytes already read could not be put back.
    long n = simproto::recvAll(fd_, head, 1, timeoutMs);
    if (n == -2) return Wait::Timeout;
    if (n < 0 || simproto::recvAll(fd_, head + 1, sizeof head - 1, kMessageGraceMs) < 0) {
        fail();
        return Wait::Error;
    }
    h = simproto::decodeHeader(std::span<const uint8_t, simproto::kHeaderSize>(head, sizeof head));
    if (h.length > simproto::kMaxPayload) {
        fail();
        return Wait::Error;
    }
    return Wait::Ok;
}

bool SimDevice::skip(uint32_t length) {
    // Drains in pieces of at most 64 KiB through one reused buffer, so a large unwanted payload
    // costs no large allocation. A length of 0 reads nothing.
    scratch_.resize(std::min<uint32_t>(length, 1u << 16));
    while (length > 0) {
        const uint32_t part = std::min<uint32_t>(length, static_cast<uint32_t>(scratch_.size()));
        if (simproto::recvAll(fd_, scratch_.data(), part, kMessageGraceMs) < 0) {
            fail();
            return false;
        }
        length -= part;
    }
    return true;
}

SimDevice::Wait SimDevice::request(const simproto::Header& h, std::span<const uint8_t> out, unsigned timeoutMs,
                                   simproto::Header& reply, std::vector<uint8_t>* payload) {
    if (fd_ < 0 || !simproto::sendMessage(fd_, h, out)) {
        fail();
        return Wait::Error;
    }
    // Example: a kClaim request (3) expects reply type 0x83.
    const uint32_t want = h.type | simproto::kReply;
    for (;;) {
        Wait w = readHeader(reply, static_cast<int>(timeoutMs));
        if (w != Wait::Ok) return w;
        if (reply.type != want) {  // a late answer to a cancelled read
            if (!skip(reply.length)) return Wait::Error;
            continue;
        }
        if (payload) {
            payload->resize(reply.length);
            // A payload that does not arrive within the grace period leaves the stream
            // mid-message, so the connection is failed rather than retried.
            if (reply.length && simproto::recvAll(fd_, payload->data(), reply.length, kMessageGraceMs) < 0) {
                fail();
                return Wait::Error;
            }
        } else if (!skip(reply.length)) {
            return Wait::Error;
        }
        return Wait::Ok;
    }
}

std::optional<uint16_t> SimDevice::vendorId() {
    simproto::Header reply;
    std::vector<uint8_t> body;
    if (request({simproto::kDescriptor, 0, 0, 0}, {}, kControlTimeoutMs, reply, &body) != Wait::Ok || reply.arg0 != 0 ||
        body.size() < 2)
        return std::nullopt;
    // The first two payload bytes are the vendor id, low byte first: 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(body[0] | (body[1] << 8));
}

std::optional<std::vector<uint8_t>> SimDevice::stringDescriptor(uint8_t index, uint16_t languageId) {
    simproto::Header reply;
    std::vector<uint8_t> body;
    if (request({simproto::kString, index, languageId, 0}, {}, kControlTimeoutMs, reply, &body) != Wait::Ok ||
        reply.arg0 != 0)
        return std::nullopt;
    return body;
}

bool SimDevice::claim() {
    simproto::Header reply;
    return request({simproto::kClaim, 0, 0, 0}, {}, kControlTimeoutMs, reply, nullptr) == Wait::Ok && reply.arg0 == 0;
}

XferResult SimDevice::bulkWrite(std::span<const uint8_t> data, unsigned timeoutMs) {
    simproto::Header reply;
    switch (request({simproto::kBulkOut, 0, 0, 0}, data, timeoutMs, reply, nullptr)) {
        case Wait::Ok:
            // An accepted write counts every byte as sent; there is no partial count.
            if (reply.arg0 == 0) return {XferStatus::Ok, data.size()};
            return {XferStatus::Error, 0};
        case Wait::Timeout:
            return {XferStatus::Timeout, 0};
        case Wait::Error:
            break;
    }
    return {XferStatus::Error, 0};
}

XferResult SimDevice::bulkRead(std::span<uint8_t> data, unsigned timeoutMs) {
    if (fd_ < 0) return {XferStatus::Error, 0};
    // Each call takes the next number. The kBulkIn carries it in arg0, and the reply must echo it.
    const uint32_t seq = ++sequence_;
    if (!simproto::sendMessage(fd_, {simproto::kBulkIn, seq, static_cast<uint32_t>(data.size()), 0})) {
        fail();
        return {XferStatus::Error, 0};
    }
    for (;;) {
        simproto::Header h;
        Wait w = readHeader(h, static_cast<int>(timeoutMs));
        if (w == Wait::Timeout) {
            // Cancel, as the bus would; a late answer is recognised by its sequence.
            if (!simproto::sendMessage(fd_, {simproto::kCancel, seq, 0, 0})) fail();
            return {XferStatus::Timeout, 0};
        }
        if (w == Wait::Error) return {XferStatus::Error, 0};
        // Messages of any other type or sequence are drained, and each one restarts the full
        // timeout.
        if (h.type != (simproto::kBulkIn | simproto::kReply) || h.arg0 != seq) {
            if (!skip(h.length)) return {XferStatus::Error, 0};
            continue;
        }
        if (h.length > data.size()) {  // a device never sends more than asked
            fail();
            return {XferStatus::Error, 0};
        }
        if (h.length && simproto::recvAll(fd_, data.data(), h.length, kMessageGraceMs) < 0) {
            fail();
            return {XferStatus::Error, 0};
        }
        // The error flag is checked only after the payload is read, so the stream stays on a
        // message boundary.
        if (h.arg1 != 0) return {XferStatus::Error, 0};
        return {XferStatus::Ok, h.length};
    }
}

}  // namespace tarn::device
