#pragma once
// One opened device: a connected socket served by its own thread. It answers
// descriptor, string and claim requests, and, once it holds the slot's claim,
// bulk transfers: a bulk-out command block is answered through later bulk-ins
// (the response block, then the data phase), paced by the bandwidth model,
// the faults and the trigger input.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "camera_model.h"
#include "slot_state.h"
#include "unique_fd.h"

namespace tarn::sim {

class Connection {
public:
    // Takes the socket and starts serving it at once.
    Connection(UniqueFd socket, SlotState& slot);
    ~Connection();  // stops and joins the thread
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Drops the connection: the peer sees end of stream, the thread ends.
    void stop();
    // Re-examines inputs (trigger) now.
    void wake();
    // The thread has ended (peer gone, garbage, or stopped).
    bool finished() const { return finished_.load(); }
    // The peer has closed its end, even if the thread has not noticed yet.
    bool peerClosed() const;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool serveOne();  // reads and handles one message; false ends the connection
    bool discard(uint32_t len);
    void onBulkOut(const device::CommandBlock& cmd);
    void prepare(const device::CommandBlock& cmd, Fault fault, bool triggered);
    bool deliver();  // answers the pending bulk-in when data is due
    bool claimed();
    uint16_t statusWord(bool triggered) const;
    Clock::duration throttle(std::size_t bytes) const;

    SlotState& slot_;
    UniqueFd sock_;
    UniqueFd wake_;                       // eventfd
    std::unique_ptr<CameraModel> model_;  // made when the connection claims the slot

    // Transfers the camera has ready, in order: the response, then the data.
    device::Block response_{};
    bool responsePending_ = false;
    std::size_t responseSent_ = 0;
    Clock::time_point responseDue_{};
    std::span<const uint8_t> data_;
    std::size_t dataSent_ = 0;
    bool dataPending_ = false;
    bool dataArmed_ = false;  // due time set once the response went out
    Clock::time_point dataDue_{};
    bool slow_ = false;

    bool awaitingTrigger_ = false;
    uint64_t risesAtRequest_ = 0;
    device::CommandBlock triggerCommand_;
    Fault triggerFault_ = Fault::None;

    bool bulkInPending_ = false;
    uint32_t bulkInSeq_ = 0;
    uint32_t bulkInMax_ = 0;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace tarn::sim
