#pragma once
// The simulated camera bus: one Unix stream socket per slot, named
// usbscan<N> in a folder, speaking the protocol of device/sim_protocol.h.
// Each connection is served by its own thread; a blocked or dead peer holds
// up nobody else. All public members are thread-safe.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/wire.h"
#include "fault.h"

namespace tarn::sim {

struct SlotConfig {
    int slot = 0;                               // 0..7
    uint16_t vendor = device::kCameraVendorId;  // another value makes a foreign device
    std::string serial = "QN2SIM0000";          // string descriptor 3
};

struct SimOptions {
    std::string dir;                // empty: a private temporary folder, removed again
    std::vector<SlotConfig> slots;  // empty: slot 0 alone
    bool unthrottled = false;       // send frames as fast as the socket takes them
    double bytesPerSecond = 40e6;   // data-phase bandwidth when throttled
    int slowDelayMs = 3000;         // delay of every transfer under Fault::Slow
};

class Simulator {
public:
    // The sockets listen when the constructor returns. Throws
    // std::runtime_error when a folder or socket cannot be made, or a socket
    // is already served by someone else.
    explicit Simulator(SimOptions options);
    // Drops every connection, joins every thread, removes the sockets and the
    // private folder.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& dir() const { return dir_; }
    std::string socketPath(int slot) const;
    std::vector<int> slots() const;

    // The members below throw std::invalid_argument for a slot not served.

    // Applies to the commands that arrive from now on.
    void setFault(int slot, Fault fault);
    // Drops every connection of the slot and removes its socket.
    void unplug(int slot);
    // Listens again; fresh connections work as before.
    void replug(int slot);
    bool plugged(int slot) const;
    // The external trigger input. A rise releases frames waiting for the
    // trigger even if the level falls again before they are served.
    void setTriggerLevel(int slot, bool high);
    // Replaces StatusMaj of every answer; std::nullopt restores the normal word
    // (the trigger level in bit 0).
    void setStatusWord(int slot, std::optional<uint16_t> word);
    // Lens cap on: near-black frames in which the hot pixels stand out.
    void setDark(int slot, bool dark);

    // The last command block received on the slot, decoded.
    std::optional<device::CommandBlock> lastCommand(int slot) const;
    // Frames whose data phase was delivered completely.
    uint64_t framesServed(int slot) const;

private:
    struct Slot;
    Slot& find(int slot) const;
    void plugIn(Slot& s);
    void plugOut(Slot& s);
    void acceptLoop(Slot& s);

    std::string dir_;
    bool ownDir_ = false;
    std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace tarn::sim
