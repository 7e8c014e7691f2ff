#pragma once
// One connection to a simulated camera slot.
#include <cstdint>
#include <string>
#include <vector>

#include "sim_protocol.h"
#include "transport.h"

namespace tarn::device {

class SimDevice final : public TransportDevice {
public:
    // attachment: of the slot's socket file, which a replug makes anew.
    SimDevice(int fd, std::string attachment) : fd_(fd), attachment_(std::move(attachment)) {}
    ~SimDevice() override;
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    std::optional<uint16_t> vendorId() override;
    std::optional<std::vector<uint8_t>> stringDescriptor(uint8_t index, uint16_t languageId) override;
    bool claim() override;
    XferResult bulkWrite(std::span<const uint8_t> data, unsigned timeoutMs) override;
    XferResult bulkRead(std::span<uint8_t> data, unsigned timeoutMs) override;
    std::string attachment() const override { return attachment_; }

private:
    enum class Wait { Ok, Timeout, Error };
    // Waits for the reply of `type`; payload bytes go to `payload` (resized).
    Wait request(const simproto::Header& h, std::span<const uint8_t> out, unsigned timeoutMs, simproto::Header& reply,
                 std::vector<uint8_t>* payload);
    // Reads the next message header; the first byte may take until the
    // deadline, the rest must follow promptly.
    Wait readHeader(simproto::Header& h, int timeoutMs);
    bool skip(uint32_t length);
    void fail();

    int fd_;
    std::string attachment_;
    uint32_t sequence_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace tarn::device
