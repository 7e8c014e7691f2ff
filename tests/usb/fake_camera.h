#pragma once
// The camera behind the fake USB device: it takes 64-byte command blocks on
// its bulk OUT endpoint and queues what it will send on bulk IN. Each queued
// chunk is one device transfer, so a host read longer than the chunk ends
// short, as on a real bus.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "device/wire.h"

namespace tarn::device {

class FakeCamera {
public:
    // The frame bytes a frame request of any size delivers at offset i.
    static uint8_t frameByte(std::size_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF); }

    void commandBlock(std::span<const uint8_t> bytes);
    bool hasData() const { return !chunks_.empty(); }
    // Copies the next chunk (or its start) into `out`; returns the byte count.
    std::size_t deliver(std::span<uint8_t> out);

    // A silent camera accepts commands and never answers.
    void setSilent(bool silent) { silent_ = silent; }
    const std::optional<CommandBlock>& lastCommand() const { return lastCommand_; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        std::size_t sent = 0;
    };
    std::deque<Chunk> chunks_;
    std::optional<CommandBlock> lastCommand_;
    bool silent_ = false;
};

}  // namespace tarn::device
