// Any 64 bytes as the camera's response block: decoding never reads past the
// block, and what it decodes encodes back to the same leading fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "device/wire.h"

using namespace tarn::device;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Block in{};
    std::memcpy(in.data(), data, size < in.size() ? size : in.size());
    const ResponseBlock r = decodeResponse(std::span<const uint8_t, kBlockSize>(in));
    const Block out = encodeResponse(r);
    if (decodeResponse(std::span<const uint8_t, kBlockSize>(out)) != r) std::abort();
    return 0;
}
