/*
 * Converts the camera protocol's records between structs and their little-endian bytes at fixed
 * offsets. The capture record takes 36 bytes. Command and response blocks take 64 bytes: a 16-byte
 * header, then the capture record, then a zero tail. Both kinds of block are encoded by one shared
 * helper. Each decoder reads back every field its encoder wrote, so decoding an encoded record
 * gives an equal struct.
 */
#include "wire.h"

namespace tarn::device {

void encodeCapInfo(const WireCapInfo& c, std::span<uint8_t, kCapInfoWireSize> out) {
    uint8_t* p = out.data();
    putU32(p + 0, c.buffer);
    putU32(p + 4, c.height);
    putU32(p + 8, c.width);
    putU32(p + 12, c.horizontalOffset);
    putU32(p + 16, c.verticalOffset);
    putU32(p + 20, c.exposure);
    // The three gain bytes and the control byte fill bytes 24 to 27, so mode starts at 28 with no
    // padding.
    p[24] = c.gain[0];
    p[25] = c.gain[1];
    p[26] = c.gain[2];
    p[27] = c.control;
    putU32(p + 28, c.mode);
    putU32(p + 32, c.reserved);
}

WireCapInfo decodeCapInfo(std::span<const uint8_t, kCapInfoWireSize> in) {
    const uint8_t* p = in.data();
    WireCapInfo c;
    c.buffer = getU32(p + 0);
    c.height = getU32(p + 4);
    c.width = getU32(p + 8);
    c.horizontalOffset = getU32(p + 12);
    c.verticalOffset = getU32(p + 16);
    c.exposure = getU32(p + 20);
    c.gain = {p[24], p[25], p[26]};
    c.control = p[27];
    c.mode = getU32(p + 28);
    c.reserved = getU32(p + 32);
    return c;
}

namespace {
// Command and response blocks share their layout; only field names differ.
Block encodeBlock(uint32_t size, uint16_t maj, uint16_t statusMaj, uint32_t w8, uint32_t w12, const WireCapInfo& cap) {
    // The block is value-initialised, so bytes 52 to 63, after the capture record, are zero.
    Block b{};
    putU32(&b[0], size);
    putU16(&b[4], maj);
    putU16(&b[6], statusMaj);
    putU32(&b[8], w8);
    putU32(&b[12], w12);
    // The capture record fills bytes 16 to 51, right after the four header fields.
    encodeCapInfo(cap, std::span<uint8_t, kCapInfoWireSize>(b.data() + 16, kCapInfoWireSize));
    return b;
}
}  // namespace

Block encodeCommand(const CommandBlock& c) {
    // The signed status travels as its two's-complement bits. For example, -1 is written as
    // 0xFFFFFFFF, and decodeCommand casts it back to -1.
    return encodeBlock(c.size, c.commandMaj, c.statusMaj, c.commandMin, static_cast<uint32_t>(c.status), c.capInfo);
}

CommandBlock decodeCommand(std::span<const uint8_t, kBlockSize> in) {
    const uint8_t* p = in.data();
    CommandBlock c;
    c.size = getU32(p);
    c.commandMaj = getU16(p + 4);
    c.statusMaj = getU16(p + 6);
    c.commandMin = getU32(p + 8);
    c.status = static_cast<int32_t>(getU32(p + 12));
    // Bytes 52 to 63 are not read, so a nonzero tail does not affect the result.
    c.capInfo = decodeCapInfo(in.subspan<16, kCapInfoWireSize>());
    return c;
}

Block encodeResponse(const ResponseBlock& r) {
    return encodeBlock(r.size, r.commandMaj, r.statusMaj, r.result, r.status, r.capInfo);
}

ResponseBlock decodeResponse(std::span<const uint8_t, kBlockSize> in) {
    const uint8_t* p = in.data();
    ResponseBlock r;
    r.size = getU32(p);
    r.commandMaj = getU16(p + 4);
    r.statusMaj = getU16(p + 6);
    r.result = getU32(p + 8);
    r.status = getU32(p + 12);
    r.capInfo = decodeCapInfo(in.subspan<16, kCapInfoWireSize>());
    return r;
}

}  // namespace tarn::device
