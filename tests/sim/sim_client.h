/*
 * Plays the host side of the simulator's socket protocol over a Unix stream socket. Simple
 * requests send one header and wait for the reply of the same type with the kReply bit set.
 * Bulk-ins are numbered with a per-client sequence, so late replies to older ones can be skipped.
 * fetch chains the whole exchange: a bulk-out of the command, a bulk-in of the response block and,
 * for frames, a bulk-in of the data. A client is meant for one thread; nextSeq_ and the socket are
 * not guarded.
 */
#pragma once
// The host's end of the simulator's socket protocol, spoken raw so that the
// tests see exactly what the camera sends.
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/sim_protocol.h"
#include "device/wire.h"
#include "unique_fd.h"

namespace tarn::sim::test {

class SimClient {
public:
    struct Message {
        simproto::Header header;
        std::vector<uint8_t> payload;
    };
    struct Frame {
        device::ResponseBlock response;
        std::optional<std::vector<uint8_t>> data;  // read only when the response announces the requested Size
    };

    // The path is cut to fit sun_path with a terminating zero. A failed connect resets the
    // descriptor, so connected() reports false and later calls fail on an invalid descriptor.
    explicit SimClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) fd_.reset();
    }

    bool connected() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    bool send(uint32_t type, uint32_t arg0 = 0, uint32_t arg1 = 0, std::span<const uint8_t> payload = {}) {
        return simproto::sendMessage(fd_.get(), {type, arg0, arg1, 0}, payload);
    }

    // The next message; nothing on time-out or end of stream.
    std::optional<Message> receive(int timeoutMs) {
        uint8_t head[simproto::kHeaderSize];
        // A header that does not fully arrive in time, or that ends with the stream, gives
        // nothing.
        if (simproto::recvAll(fd_.get(), head, sizeof head, timeoutMs) != long(sizeof head)) return std::nullopt;
        Message m{simproto::decodeHeader(std::span<const uint8_t, simproto::kHeaderSize>(head, sizeof head)), {}};
        // The body length comes from the header, and its read has a fixed 5 s limit whatever
        // timeoutMs was.
        m.payload.resize(m.header.length);
        if (m.header.length &&
            simproto::recvAll(fd_.get(), m.payload.data(), m.payload.size(), 5000) != long(m.payload.size()))
            return std::nullopt;
        return m;
    }

    std::optional<Message> request(uint32_t type, uint32_t arg0 = 0, uint32_t arg1 = 0,
                                   std::span<const uint8_t> payload = {}) {
        if (!send(type, arg0, arg1, payload)) return std::nullopt;
        auto m = receive(2000);
        // Any other message arriving first, such as a stray bulk-in reply, is consumed and makes
        // the request fail.
        if (!m || m->header.type != (type | simproto::kReply)) return std::nullopt;
        return m;
    }

    std::optional<std::vector<uint8_t>> stringDescriptor(uint8_t index) {
        // Asks for the descriptor in language 0x0409. A nonzero arg0 in the reply means the camera
        // stalled, and the result is then empty.
        auto m = request(simproto::kString, index, 0x0409);
        if (!m || m->header.arg0 != 0) return std::nullopt;
        return m->payload;
    }

    bool claim() {
        auto m = request(simproto::kClaim);
        return m && m->header.arg0 == 0;
    }

    // Reply word of the bulk-out: 0 accepted, 1 error; nothing when no reply came.
    std::optional<uint32_t> bulkOut(const device::CommandBlock& cmd) {
        const auto block = device::encodeCommand(cmd);
        auto m = request(simproto::kBulkOut, 0, 0, block);
        if (!m) return std::nullopt;
        return m->header.arg0;
    }

    // Only sends the request; the reply is collected with awaitBulkIn. Sequence numbers start at 1
    // and rise by one per bulk-in.
    uint32_t startBulkIn(uint32_t maxLength) {
        const uint32_t seq = nextSeq_++;
        send(simproto::kBulkIn, seq, maxLength);
        return seq;
    }

    // The reply of bulk-in `seq`, skipping replies of older sequences.
    std::optional<Message> awaitBulkIn(uint32_t seq, int timeoutMs) {
        // The time-out applies to each receive, not to the whole wait, so a steady stream of other
        // replies can extend it.
        for (;;) {
            auto m = receive(timeoutMs);
            if (!m) return std::nullopt;
            if (m->header.type == (simproto::kBulkIn | simproto::kReply) && m->header.arg0 == seq) return m;
        }
    }

    // One bulk-in as the host does it: cancelled when nothing comes in time.
    std::optional<Message> bulkIn(uint32_t maxLength, int timeoutMs) {
        const uint32_t seq = startBulkIn(maxLength);
        auto m = awaitBulkIn(seq, timeoutMs);
        // On time-out the bulk-in is cancelled, so that a late reply does not turn up during a
        // later exchange.
        if (!m) send(simproto::kCancel, seq);
        return m;
    }

    // Response and data of one command, read the way the device link reads them.
    std::optional<Frame> fetch(const device::CommandBlock& cmd, int timeoutMs = 2000) {
        // A missing reply and an error reply of 1 both end the fetch with nothing.
        if (bulkOut(cmd) != 0u) return std::nullopt;
        auto r = bulkIn(device::kBlockSize, timeoutMs);
        // arg1 of a bulk-in reply is its status; nonzero, as for an unclaimed device, counts as
        // failure.
        if (!r || r->header.arg1 != 0 || r->payload.size() != device::kBlockSize) return std::nullopt;
        Frame f{
            device::decodeResponse(std::span<const uint8_t, device::kBlockSize>(r->payload.data(), device::kBlockSize)),
            std::nullopt};
        // Data is requested only when the response announces exactly the requested nonzero size.
        // The length is rounded up to a multiple of 512: 641 · 480 = 307680 asks for 307712.
        if (cmd.commandMin == device::kCommandMinFrame && f.response.size == cmd.size && cmd.size > 0) {
            auto d = bulkIn((cmd.size + 511) & ~511u, 2000);
            // If the data bulk-in fails, the Frame is still returned, with data empty.
            if (d && d->header.arg1 == 0) f.data = std::move(d->payload);
        }
        return f;
    }

    // True when the camera closes the connection within the time.
    bool closedByPeer(int timeoutMs) {
        // Reads and discards any bytes still arriving. recvAll returning -1 means end of stream
        // and -2 a time-out; other results loop again.
        for (;;) {
            uint8_t b[4096];
            const long n = simproto::recvAll(fd_.get(), b, 1, timeoutMs);
            if (n == -1) return true;
            if (n == -2) return false;
        }
    }

    static device::CommandBlock frameRequest(uint32_t width, uint32_t height, uint32_t exposure = 100,
                                             uint8_t control = 0, uint32_t mode = 0) {
        device::CommandBlock c;
        c.size = width * height;
        c.commandMaj = device::kCommandMaj;
        c.commandMin = device::kCommandMinFrame;
        c.capInfo.width = width;
        c.capInfo.height = height;
        c.capInfo.exposure = exposure;
        c.capInfo.control = control;
        c.capInfo.mode = mode;
        return c;
    }

    // The value is carried in the command's status field, and the simulator records it as part of
    // the last command.
    static device::CommandBlock bitOperation(int32_t value) {
        device::CommandBlock c;
        c.size = device::kBitOperationSize;
        c.commandMaj = device::kCommandMaj;
        c.commandMin = device::kCommandMinBitOperation;
        c.status = value;
        return c;
    }

private:
    UniqueFd fd_;
    uint32_t nextSeq_ = 1;
};

}  // namespace tarn::sim::test
