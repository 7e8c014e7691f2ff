/*
 * Serialises the 40-byte bitmap information header with the low byte first and derives headers and
 * byte sizes from capture settings. encode and decode use the same offsets, so decode(encode(h))
 * gives back h, negative heights included.
 */
#include "imaging/bitmap/bitmap_info_header.h"

#include <cstdlib>

namespace tarn::imaging {

namespace {

// Low byte first: 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::array<uint8_t, BitmapInfoHeader::kSize> BitmapInfoHeader::encode() const {
    std::array<uint8_t, kSize> b{};
    put32(&b[0], size);
    // Signed fields are stored as their two's-complement bit pattern, and decode casts them back,
    // so a top-down height of -480 survives the round trip.
    put32(&b[4], uint32_t(width));
    put32(&b[8], uint32_t(height));
    put16(&b[12], planes);
    put16(&b[14], bitCount);
    put32(&b[16], compression);
    put32(&b[20], sizeImage);
    put32(&b[24], uint32_t(xPelsPerMeter));
    put32(&b[28], uint32_t(yPelsPerMeter));
    put32(&b[32], clrUsed);
    put32(&b[36], clrImportant);
    return b;
}

BitmapInfoHeader BitmapInfoHeader::decode(std::span<const uint8_t, kSize> b) {
    BitmapInfoHeader h;
    h.size = get32(&b[0]);
    h.width = int32_t(get32(&b[4]));
    h.height = int32_t(get32(&b[8]));
    h.planes = get16(&b[12]);
    h.bitCount = get16(&b[14]);
    h.compression = get32(&b[16]);
    h.sizeImage = get32(&b[20]);
    h.xPelsPerMeter = int32_t(get32(&b[24]));
    h.yPelsPerMeter = int32_t(get32(&b[28]));
    h.clrUsed = get32(&b[32]);
    h.clrImportant = get32(&b[36]);
    return h;
}

BitmapInfoHeader BitmapInfoHeader::rgb24(uint32_t width, uint32_t height) {
    BitmapInfoHeader h;
    h.width = int32_t(width);
    h.height = int32_t(height);
    return h;
}

BitmapInfoHeader BitmapInfoHeader::forStoredCapInfo(const CapInfo& stored) {
    // With the orientation bit, a stored 640 x 480 setting gives a header 480 wide and 640 high.
    if (stored.Control & QN_CONTROL_ORIENTATION) return rgb24(stored.Height, stored.Width);
    return rgb24(stored.Width, stored.Height);
}

BitmapInfoHeader BitmapInfoHeader::forCapInfo(const CapInfo& cap) {
    CapInfo stored = cap;
    // Integer division drops the remainder: a window 1001 wide at factor 2 gives a width of 500.
    const uint32_t factor = QN_DecimationFactor(cap.Control);
    stored.Width /= factor;
    stored.Height /= factor;
    return forStoredCapInfo(stored);
}

std::optional<uint32_t> BitmapInfoHeader::stride() const {
    if (width <= 0 || bitCount == 0) return std::nullopt;
    // Rows are padded to 32 bits: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32 = 3 words,
    // so 12 bytes. The 64-bit product cannot overflow.
    const uint64_t s = (uint64_t(bitCount) * uint64_t(width) + 31) / 32 * 4;
    if (s > UINT32_MAX) return std::nullopt;
    return uint32_t(s);
}

std::optional<uint32_t> BitmapInfoHeader::pixelBytes() const {
    const auto s = stride();
    if (!s) return std::nullopt;
    // Only the magnitude counts, because the sign only marks the row order; widening to 64 bits
    // first keeps llabs of INT32_MIN from overflowing.
    const uint64_t rows = uint64_t(std::llabs(int64_t(height)));
    // Both factors are below 2^32, so the product fits 64 bits.
    const uint64_t bytes = uint64_t(*s) * rows;
    if (bytes > UINT32_MAX) return std::nullopt;
    return uint32_t(bytes);
}

}  // namespace tarn::imaging
