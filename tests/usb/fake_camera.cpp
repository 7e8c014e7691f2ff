/*
 * Plays the camera's side of the wire protocol for the fake USB device. commandBlock decodes each
 * block and queues a response block, followed for a frame request by the frame bytes. deliver then
 * hands these chunks out across as many host reads as they take, one chunk at a time. Only frame
 * and bit-operation commands get any answer.
 */
#include "fake_camera.h"

#include <algorithm>

namespace tarn::device {

void FakeCamera::commandBlock(std::span<const uint8_t> bytes) {
    // Blocks of any other length are dropped without being recorded, so lastCommand keeps the
    // previous command.
    if (bytes.size() != kBlockSize) return;
    CommandBlock cmd = decodeCommand(bytes.first<kBlockSize>());
    lastCommand_ = cmd;
    // A new command supersedes whatever the host did not collect.
    chunks_.clear();
    // A silent camera, or a command with a foreign major code, is still recorded and still clears
    // the queue, but queues nothing, so later reads find no data.
    if (silent_ || cmd.commandMaj != kCommandMaj) return;

    ResponseBlock resp;
    resp.commandMaj = kCommandMaj;
    if (cmd.commandMin == kCommandMinFrame) {
        resp.size = cmd.size;
    } else if (cmd.commandMin == kCommandMinBitOperation) {
        resp.size = kBitOperationSize;
        // The bit operation echoes the command's status back as the response's major status.
        resp.statusMaj = static_cast<uint16_t>(cmd.status);
    } else {
        return;
    }
    Block block = encodeResponse(resp);
    chunks_.push_back({std::vector<uint8_t>(block.begin(), block.end())});
    // A frame request of size 0 gets the response block alone.
    if (cmd.commandMin == kCommandMinFrame && cmd.size > 0) {
        std::vector<uint8_t> frame(cmd.size);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = frameByte(i);
        chunks_.push_back({std::move(frame)});
    }
}

std::size_t FakeCamera::deliver(std::span<uint8_t> out) {
    if (chunks_.empty()) return 0;
    Chunk& c = chunks_.front();
    // A read never crosses into the next chunk. For example, a 64-byte response read into 512
    // bytes gives 64 and pops the chunk. A 1000-byte frame read the same way gives 512, then 488.
    std::size_t n = std::min(out.size(), c.bytes.size() - c.sent);
    std::copy_n(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.sent), n, out.begin());
    c.sent += n;
    if (c.sent == c.bytes.size()) chunks_.pop_front();
    return n;
}

}  // namespace tarn::device
