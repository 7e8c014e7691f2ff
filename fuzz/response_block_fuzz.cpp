// Any bytes as the camera's response block and the data phase after it,
// read by the device link as the exports use it: a frame, a frame on the
// external trigger and the short bit operation, over a transport held in
// memory (one link, opened once). Decoding never reads past the block, what
// it decodes encodes back to the same fields, and every answer the link
// gives follows from the block: a status it documents, the data taken only
// after a block of the size asked for, the trigger and the bit operation's
// answer from the status word.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/device_link.h"
#include "device/transport.h"
#include "device/wire.h"

using namespace tarn::device;

namespace {

// What the camera sends for the current input.
struct Answers {
    std::vector<uint8_t> block;  // up to 64 bytes; fewer is a short transfer
    XferStatus blockStatus = XferStatus::Ok;
    std::size_t dataBytes = 0;
    XferStatus dataStatus = XferStatus::Ok;
    uint8_t fill = 0;
};
Answers answers;

class MemoryDevice final : public TransportDevice {
public:
    std::optional<uint16_t> vendorId() override { return kCameraVendorId; }
    std::optional<std::vector<uint8_t>> stringDescriptor(uint8_t, uint16_t) override {
        return std::vector<uint8_t>{10, 3, 'F', 0, 'U', 0, 'Z', 0, 'Z', 0};
    }
    bool claim() override { return true; }
    XferResult bulkWrite(std::span<const uint8_t> data, unsigned) override {
        dataNext_ = false;
        return {XferStatus::Ok, data.size()};
    }
    XferResult bulkRead(std::span<uint8_t> data, unsigned) override {
        if (!dataNext_) {
            dataNext_ = true;
            const std::size_t n = std::min(data.size(), answers.block.size());
            std::copy_n(answers.block.begin(), n, data.begin());
            return {answers.blockStatus, n};
        }
        dataNext_ = false;
        const std::size_t n = std::min(data.size(), answers.dataBytes);
        std::fill_n(data.begin(), n, answers.fill);
        return {answers.dataStatus, n};
    }

private:
    bool dataNext_ = false;
};

class MemoryTransport final : public Transport {
public:
    std::unique_ptr<TransportDevice> openSlot(int slot) override {
        return slot == 0 ? std::make_unique<MemoryDevice>() : nullptr;
    }
    std::string markerScope() const override { return "response_block_fuzz." + std::to_string(::getpid()); }
};

DeviceLink& link() {
    static DeviceLink* l = [] {
        auto* made = new DeviceLink(std::make_unique<MemoryTransport>());  // lives until the process ends
        uint32_t ordinal = 0;
        if (made->open(ordinal) != kLinkOk) std::abort();
        return made;
    }();
    return *l;
}

std::vector<uint8_t> frame(64 * 64);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The block alone, decoded and encoded again.
    Block in{};
    std::memcpy(in.data(), data, std::min(size, in.size()));
    const ResponseBlock r = decodeResponse(std::span<const uint8_t, kBlockSize>(in));
    const Block out = encodeResponse(r);
    if (decodeResponse(std::span<const uint8_t, kBlockSize>(out)) != r) std::abort();

    // The block first, then how the link asks and how the data phase goes.
    FuzzedDataProvider rest(data + std::min(size, in.size()), size - std::min(size, in.size()));
    answers.block.assign(data, data + std::min(size, in.size()));
    const uint8_t request = rest.ConsumeIntegralInRange<uint8_t>(0, 2);
    WireCapInfo cap;
    cap.width = rest.ConsumeIntegralInRange<uint32_t>(1, 64);
    cap.height = rest.ConsumeIntegralInRange<uint32_t>(1, 64);
    cap.exposure = rest.ConsumeIntegralInRange<uint32_t>(0, 4);
    cap.control = rest.ConsumeIntegral<uint8_t>();
    const std::size_t asked = std::size_t(cap.width) * cap.height;
    answers.blockStatus = rest.ConsumeBool() ? XferStatus::Timeout : XferStatus::Ok;
    answers.dataBytes = rest.ConsumeBool() ? rest.ConsumeIntegralInRange<std::size_t>(0, asked + 600) : asked;
    answers.dataStatus = rest.ConsumeBool() ? XferStatus::Error : XferStatus::Ok;
    answers.fill = rest.ConsumeIntegral<uint8_t>();

    const bool wholeBlock = answers.blockStatus == XferStatus::Ok && answers.block.size() == kBlockSize;
    const bool dataOk = answers.dataStatus == XferStatus::Ok && answers.dataBytes >= asked;
    int status;
    if (request == 2) {
        uint32_t answer = 0xdeadbeef;
        status = link().bitOperation(rest.ConsumeIntegral<int32_t>(), answer);
        if (status != (wholeBlock ? kLinkOk : kLinkTransferFailed)) std::abort();
        if (status == kLinkOk && answer != r.statusMaj) std::abort();
        return 0;
    }
    bool triggered = true;
    status = request == 1 ? link().externalFrameRequest(cap, frame.data(), 10, triggered)
                          : link().frameRequest(cap, frame.data(), 10);
    const int expected = !wholeBlock                 ? kLinkTransferFailed
                         : r.size != uint32_t(asked) ? kLinkSizeMismatch
                         : !dataOk                   ? kLinkTransferFailed
                                                     : kLinkOk;
    if (status != expected) std::abort();
    if (request == 1 && triggered != (status == kLinkOk && (r.statusMaj & 3) == 1)) std::abort();
    return 0;
}
