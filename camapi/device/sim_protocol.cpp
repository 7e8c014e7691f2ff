/*
 * Holds the framing helpers that both ends of the simulator socket use: a fixed 16-byte header
 * packed and unpacked field by field, blocking send and receive loops that finish whole buffers,
 * and sendMessage, which joins the two.
 */
#include "sim_protocol.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "wire.h"

namespace tarn::simproto {

std::string slotSocketName(int slot) { return "usbscan" + std::to_string(slot); }

void encodeHeader(const Header& h, std::span<uint8_t, kHeaderSize> out) {
    device::putU32(out.data() + 0, h.type);
    device::putU32(out.data() + 4, h.arg0);
    device::putU32(out.data() + 8, h.arg1);
    device::putU32(out.data() + 12, h.length);
}

Header decodeHeader(std::span<const uint8_t, kHeaderSize> in) {
    return {device::getU32(in.data()), device::getU32(in.data() + 4), device::getU32(in.data() + 8),
            device::getU32(in.data() + 12)};
}

long sendAll(int fd, const void* data, std::size_t len) {
    auto p = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < len) {
        // MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE; short sends
        // just continue from done.
        ssize_t n = ::send(fd, p + done, len - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long recvAll(int fd, void* data, std::size_t len, int deadlineMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole buffer. Each pass polls only for the time left, so many small
    // arrivals cannot stretch the wait.
    const auto end = Clock::now() + std::chrono::milliseconds(deadlineMs < 0 ? 0 : deadlineMs);
    auto p = static_cast<uint8_t*>(data);
    std::size_t done = 0;
    while (done < len) {
        if (deadlineMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left < 0) left = 0;
            pollfd pfd{fd, POLLIN, 0};
            int r = ::poll(&pfd, 1, static_cast<int>(left));
            if (r < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            // Bytes already received before the deadline are not reported; the caller only sees
            // -2.
            if (r == 0) return -2;
        }
        ssize_t n = ::recv(fd, p + done, len - done, 0);
        // Zero from recv means the peer closed the stream.
        if (n == 0) return -1;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool sendMessage(int fd, const Header& h, std::span<const uint8_t> payload) {
    uint8_t head[kHeaderSize];
    Header hh = h;
    // The length field always comes from the payload, whatever the caller put in h.length.
    hh.length = static_cast<uint32_t>(payload.size());
    encodeHeader(hh, std::span<uint8_t, kHeaderSize>(head, kHeaderSize));
    // Up to 4096 payload bytes go with the header in one send from a stack buffer of 4112 bytes.
    // Larger payloads go as two sends.
    if (payload.size() <= 4096) {
        // One send for small messages keeps request/reply latency low.
        uint8_t buf[kHeaderSize + 4096];
        std::copy(head, head + kHeaderSize, buf);
        std::copy(payload.begin(), payload.end(), buf + kHeaderSize);
        return sendAll(fd, buf, kHeaderSize + payload.size()) >= 0;
    }
    return sendAll(fd, head, kHeaderSize) >= 0 && sendAll(fd, payload.data(), payload.size()) >= 0;
}

}  // namespace tarn::simproto
