/*
 * Serves one accepted socket on its own thread. run() polls the socket and a wake eventfd, answers
 * one protocol message at a time and sends due bulk-in replies. Connections on one slot share
 * SlotState: its mutex guards claimedBy and lastCommand, while atomics carry the trigger, fault,
 * dark flag and frame counters. A bulk-out command prepares a response and optional data, which
 * the peer then fetches with bulk-in requests: the response first, then the data once its
 * throttled time has come. Frame requests that wait for the trigger are prepared only after the
 * trigger fires.
 */
#include "connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "device/sim_protocol.h"

namespace tarn::sim {

using namespace std::chrono;
namespace sp = tarn::simproto;

namespace {
constexpr int kRecvDeadlineMs = 2000;  // a peer that stops halfway through a message is dropped
constexpr uint16_t kProduct = 0x0001, kBcdDevice = 0x0100, kLanguage = 0x0409;
// 2 + 2 × 126 = 254 bytes, so the length byte of the string descriptor still fits.
constexpr std::size_t kMaxSerialChars = 126;  // a string descriptor holds at most 255 bytes
}  // namespace

Connection::Connection(UniqueFd socket, SlotState& slot)
    : slot_(slot), sock_(std::move(socket)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
    // The thread starts last, after every member it reads is set up; a failed eventfd throws
    // before any thread exists.
    thread_ = std::thread([this] { run(); });
}

Connection::~Connection() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void Connection::stop() {
    // shutdown makes a blocked recvAll return, and wake makes a blocked poll return, so the thread
    // sees stopping_ and the destructor's join finishes.
    stopping_ = true;
    ::shutdown(sock_.get(), SHUT_RDWR);
    wake();
}

void Connection::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
}

bool Connection::peerClosed() const {
    pollfd p{sock_.get(), POLLRDHUP, 0};
    // A zero timeout only inspects the socket; claimed() calls this from another connection's
    // thread.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void Connection::run() {
    while (!stopping_) {
        // A rise count that differs from the one seen at request time counts as a trigger even if
        // the level has already dropped again. triggered = true makes the status word 1.
        if (awaitingTrigger_ && (slot_.triggerLevel.load() || slot_.triggerRises.load() != risesAtRequest_)) {
            awaitingTrigger_ = false;
            prepare(triggerCommand_, triggerFault_, true);
        }
        // Anything already due is sent before the thread waits again.
        if (!deliver()) break;

        int timeoutMs = -1;
        if (bulkInPending_ && (responsePending_ || (dataPending_ && dataArmed_))) {
            const auto due = responsePending_ ? responseDue_ : dataDue_;
            // The 999 µs rounds up, so poll does not wake early and spin. For example, 1.2 ms left
            // becomes 2 ms; the result is clamped to 0..60000. Without anything due, -1 waits for
            // the socket or a wake.
            const auto left = duration_cast<milliseconds>(due - Clock::now() + microseconds(999)).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        pollfd fds[2] = {{sock_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const int r = ::poll(fds, 2, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            // Draining the counter lets the next poll block again.
            [[maybe_unused]] auto n = ::read(wake_.get(), &v, sizeof v);
        }
        // On a hang-up or error the read in serveOne fails and ends the loop.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !serveOne()) break;
    }
    {
        std::lock_guard lock(slot_.mutex);
        // The claim is released only if this connection still holds it.
        if (slot_.claimedBy == this) slot_.claimedBy = nullptr;
    }
    finished_ = true;
}

bool Connection::discard(uint32_t len) {
    uint8_t sink[4096];
    while (len > 0) {
        const uint32_t n = std::min<uint32_t>(len, sizeof sink);
        if (sp::recvAll(sock_.get(), sink, n, kRecvDeadlineMs) != static_cast<long>(n)) return false;
        len -= n;
    }
    return true;
}

// The interface is taken if it is free, already ours, or held by a finished connection or one
// whose peer has gone.
bool Connection::claimed() {
    std::lock_guard lock(slot_.mutex);
    Connection* owner = slot_.claimedBy;
    // An owner whose peer has hung up no longer holds the interface, even if
    // its thread has not seen the hang-up yet.
    if (owner == nullptr || owner == this || owner->finished() || owner->peerClosed()) {
        slot_.claimedBy = this;
        return true;
    }
    return false;
}

bool Connection::serveOne() {
    uint8_t head[sp::kHeaderSize];
    if (sp::recvAll(sock_.get(), head, sizeof head, kRecvDeadlineMs) != static_cast<long>(sizeof head)) return false;
    const sp::Header h = sp::decodeHeader(std::span<const uint8_t, sp::kHeaderSize>(head, sp::kHeaderSize));
    // Every payload is read or discarded in full before replying, which keeps the stream aligned
    // on headers.
    if (h.length > sp::kMaxPayload) return false;

    switch (h.type) {
        case sp::kDescriptor: {
            if (!discard(h.length)) return false;
            uint8_t d[8];
            device::putU16(d, slot_.vendor);
            device::putU16(d + 2, kProduct);
            device::putU16(d + 4, kBcdDevice);
            device::putU16(d + 6, kLanguage);
            return sp::sendMessage(sock_.get(), {sp::kDescriptor | sp::kReply, 0, 0, 0}, d);
        }
        case sp::kString: {
            if (!discard(h.length)) return false;
            uint8_t d[2 + 2 * kMaxSerialChars];
            std::size_t len = 0;
            if (h.arg0 == 0) {  // the table of supported languages
                d[2] = kLanguage & 0xFF;
                d[3] = kLanguage >> 8;
                len = 4;
            } else if (h.arg0 == 3) {
                const std::size_t n = std::min(slot_.serial.size(), kMaxSerialChars);
                // Each serial character goes out as UTF-16LE with a zero high byte.
                for (std::size_t i = 0; i < n; ++i) {
                    d[2 + 2 * i] = static_cast<uint8_t>(slot_.serial[i]);
                    d[3 + 2 * i] = 0;
                }
                len = 2 + 2 * n;
            } else {
                // Any other string index gets a reply with arg 1 and no data.
                return sp::sendMessage(sock_.get(), {sp::kString | sp::kReply, 1, 0, 0});
            }
            // Byte 0 is the descriptor length and byte 1 is the string descriptor type.
            d[0] = static_cast<uint8_t>(len);
            d[1] = 3;
            return sp::sendMessage(sock_.get(), {sp::kString | sp::kReply, 0, 0, 0}, std::span<const uint8_t>(d, len));
        }
        case sp::kClaim: {
            if (!discard(h.length)) return false;
            const bool ok = claimed();
            // Made now, so that the first frame costs no more than the others.
            if (ok && !model_) model_ = std::make_unique<CameraModel>();
            return sp::sendMessage(sock_.get(), {sp::kClaim | sp::kReply, ok ? 0u : 1u, 0, 0});
        }
        case sp::kBulkOut: {
            device::Block block{};
            // Only a payload of exactly one block is decoded as a command; any other size is read
            // and acknowledged but ignored.
            const bool isBlock = h.length == block.size();
            if (isBlock ? sp::recvAll(sock_.get(), block.data(), block.size(), kRecvDeadlineMs) != long(block.size())
                        : !discard(h.length))
                return false;
            bool mine;
            {
                std::lock_guard lock(slot_.mutex);
                mine = slot_.claimedBy == this;
            }
            // The reply's arg is 0 for the owner and 1 for anyone else, whose command is then
            // dropped.
            if (!sp::sendMessage(sock_.get(), {sp::kBulkOut | sp::kReply, mine ? 0u : 1u, 0, 0})) return false;
            if (!mine) return true;
            // Whatever was not yet delivered belongs to the previous command.
            responsePending_ = dataPending_ = awaitingTrigger_ = false;
            if (isBlock) onBulkOut(device::decodeCommand(block));
            return true;
        }
        case sp::kBulkIn: {
            if (!discard(h.length)) return false;
            bool mine;
            {
                std::lock_guard lock(slot_.mutex);
                mine = slot_.claimedBy == this;
            }
            // A non-owner is refused at once; the owner's request waits for deliver, which answers
            // it with the same sequence number and at most bulkInMax_ bytes.
            if (!mine) return sp::sendMessage(sock_.get(), {sp::kBulkIn | sp::kReply, h.arg0, 1, 0});
            bulkInPending_ = true;  // an earlier unanswered bulk-in is abandoned
            bulkInSeq_ = h.arg0;
            bulkInMax_ = h.arg1;
            return true;
        }
        case sp::kCancel:
            if (!discard(h.length)) return false;
            // A cancel for any other sequence number is ignored.
            if (bulkInPending_ && bulkInSeq_ == h.arg0) bulkInPending_ = false;
            return true;
        default:
            return false;  // not a request of this protocol: drop the peer
    }
}

void Connection::onBulkOut(const device::CommandBlock& cmd) {
    // The fault in force when the command arrives is kept for a triggered request and applied when
    // the trigger fires.
    const Fault fault = slot_.fault.load();
    {
        std::lock_guard lock(slot_.mutex);
        slot_.lastCommand = cmd;
    }
    if (CameraModel::waitsForTrigger(cmd)) {
        awaitingTrigger_ = true;
        risesAtRequest_ = slot_.triggerRises.load();
        triggerCommand_ = cmd;
        triggerFault_ = fault;
        return;  // run() answers once the trigger input rises
    }
    prepare(cmd, fault, false);
}

uint16_t Connection::statusWord(bool triggered) const {
    const int32_t over = slot_.statusOverride.load();
    // A non-negative override replaces the computed status word.
    if (over >= 0) return static_cast<uint16_t>(over);
    return (triggered || slot_.triggerLevel.load()) ? 1 : 0;
}

Connection::Clock::duration Connection::throttle(std::size_t bytes) const {
    if (slot_.unthrottled || slot_.bytesPerSecond <= 0) return {};
    // For example, 3,145,728 bytes at 31,457,280 bytes per second gives 100 ms; unthrottled or
    // with a rate of 0 or less there is no delay.
    return duration_cast<Clock::duration>(duration<double>(double(bytes) / slot_.bytesPerSecond));
}

void Connection::prepare(const device::CommandBlock& cmd, Fault fault, bool triggered) {
    if (!model_) model_ = std::make_unique<CameraModel>();
    CameraModel::Readout how;
    how.dark = slot_.dark.load();
    // The frame number comes from the slot's shared counter, so the moving object advances one
    // step per frame request.
    if (CameraModel::isFrameRequest(cmd)) how.frameNumber = slot_.framesRead.fetch_add(1);
    const auto a = model_->answer(cmd, statusWord(triggered), fault, how);
    if (!a.respond) return;
    response_ = device::encodeResponse(a.response);
    slow_ = fault == Fault::Slow;
    responsePending_ = true;
    responseSent_ = 0;
    responseDue_ = Clock::now() + (slow_ ? milliseconds(slot_.slowDelayMs) : milliseconds(0));
    // data_ points into the model's frame buffer and stays valid until the next answer. It is not
    // armed until the response has gone out in full.
    data_ = a.data;
    dataSent_ = 0;
    dataPending_ = !data_.empty();
    dataArmed_ = false;
}

// Each bulk-in takes one piece, the response before any data. False means only that the send
// failed.
bool Connection::deliver() {
    if (!bulkInPending_) return true;
    const auto now = Clock::now();
    const bool isResponse = responsePending_;
    if (!isResponse && !(dataPending_ && dataArmed_)) return true;
    if (now < (isResponse ? responseDue_ : dataDue_)) return true;

    // A response read in pieces is unusual but allowed: whatever the bulk-in
    // does not take stays for the next one.
    std::span<const uint8_t> rest = isResponse ? std::span<const uint8_t>(response_) : data_.subspan(dataSent_);
    if (isResponse && responseSent_ > 0) rest = rest.subspan(responseSent_);
    const std::size_t n = std::min<std::size_t>(rest.size(), bulkInMax_);
    // The request is used up before the send, so a failed send cannot answer it twice.
    bulkInPending_ = false;
    // Counted before the send so that a peer holding the data sees the count.
    if (!isResponse && dataSent_ + n == data_.size()) slot_.framesServed.fetch_add(1);
    if (!sp::sendMessage(sock_.get(), {sp::kBulkIn | sp::kReply, bulkInSeq_, 0, 0}, rest.first(n))) return false;
    if (isResponse) {
        responseSent_ += n;
        if (responseSent_ == response_.size()) {
            responsePending_ = false;
            responseSent_ = 0;
            dataArmed_ = true;
            // The whole frame's throttle time plus any slow delay is counted once, from the end of
            // the response. Later pieces of the data go out as soon as bulk-ins arrive.
            dataDue_ =
                Clock::now() + throttle(data_.size()) + (slow_ ? milliseconds(slot_.slowDelayMs) : milliseconds(0));
        }
    } else {
        dataSent_ += n;
        if (dataSent_ == data_.size()) dataPending_ = false;
    }
    return true;
}

}  // namespace tarn::sim
