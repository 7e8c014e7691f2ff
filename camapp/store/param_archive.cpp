/*
 * Serialises a list of SettingParam sets to and from a little-endian object archive: a CObArray
 * class header, an element count, then for each element either the full CSettingParam class header
 * (first element) or a two-byte back-reference tag (the rest), followed by its length-prefixed
 * texts. encode() builds the bytes with the put helpers; decode() reads through Reader, which
 * checks every length against the bytes left and keeps the first error with its byte offset.
 * Decode refuses any deviation from this layout, including trailing bytes.
 */
#include "store/param_archive.h"

#include <cstdint>
#include <cstring>

namespace tarn::app {

namespace {

constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kSettingParamRef = 0x8003;  // class index 3
constexpr char kArrayClass[] = "CObArray";
constexpr char kParamClass[] = "CSettingParam";

// Low byte first: put16(out, 0x1234) appends 0x34, then 0x12.
void put16(QByteArray& out, uint16_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// A new-class header is tag 0xFFFF, schema 0, the name's length, then the name bytes without a
// terminator.
void putClass(QByteArray& out, const char* name) {
    put16(out, kNewClassTag);
    put16(out, 0);  // schema
    const auto len = static_cast<uint16_t>(std::strlen(name));
    put16(out, len);
    out.append(name, len);
}

// Lengths below 255 take one byte; up to 0xFFFD a 0xFF marker plus 16 bits; anything larger a 0xFF
// marker, a 0xFFFF escape and 32 bits. A 300-byte text is prefixed FF 2C 01. The 16-bit form stops
// below 0xFFFE because the reader takes that value as the wide-character marker.
void putText(QByteArray& out, const QByteArray& t) {
    const auto n = static_cast<uint64_t>(t.size());
    if (n < 255) {
        out.append(static_cast<char>(n));
    } else if (n < 0xFFFE) {
        out.append(static_cast<char>(0xFF));
        put16(out, static_cast<uint16_t>(n));
    } else {
        out.append(static_cast<char>(0xFF));
        put16(out, 0xFFFF);
        put32(out, static_cast<uint32_t>(n));
    }
    out.append(t);
}

class Reader {
public:
    explicit Reader(const QByteArray& d) : d_(d) {}

    bool u8(uint8_t& v) {
        if (left() < 1) return fail("data ends early");
        // d_ is a reference, so a Reader must not outlive the array it was given.
        v = static_cast<uint8_t>(d_[pos_++]);
        return true;
    }
    bool u16(uint16_t& v) {
        uint8_t a = 0, b = 0;
        if (!u8(a) || !u8(b)) return false;
        v = static_cast<uint16_t>(a | (b << 8));
        return true;
    }
    bool u32(uint32_t& v) {
        uint16_t a = 0, b = 0;
        if (!u16(a) || !u16(b)) return false;
        v = a | (uint32_t{b} << 16);
        return true;
    }
    bool bytes(qsizetype n, QByteArray& out) {
        // The length is compared with the remaining bytes before mid(), so a corrupt length cannot
        // read past the data.
        if (n > left()) return fail("a text runs past the end of the file");
        out = d_.mid(pos_, n);
        pos_ += n;
        return true;
    }
    // The schema must be 0 and the name must match exactly; any other header fails.
    bool newClass(const char* name) {
        uint16_t tag = 0, schema = 0, len = 0;
        if (!u16(tag) || !u16(schema) || !u16(len)) return false;
        if (tag != kNewClassTag) return fail("a class header was expected");
        if (schema != 0) return fail("unknown class version");
        QByteArray got;
        if (!bytes(len, got)) return false;
        if (got != QByteArray(name)) return fail("unexpected class name");
        return true;
    }
    bool text(QByteArray& out) {
        uint8_t b = 0;
        if (!u8(b)) return false;
        uint32_t n = b;
        if (b == 0xFF) {
            uint16_t w = 0;
            if (!u16(w)) return false;
            // After the 0xFF marker, 0xFFFE announces a wide-character text and is refused, while
            // 0xFFFF escapes to a 32-bit length.
            if (w == 0xFFFE) return fail("wide-character texts are not used here");
            n = w;
            if (w == 0xFFFF && !u32(n)) return false;
        }
        return bytes(static_cast<qsizetype>(n), out);
    }
    qsizetype left() const { return d_.size() - pos_; }
    qsizetype pos() const { return pos_; }
    bool fail(const char* why) {
        // Only the first failure is kept, so the message names the earliest bad offset, for
        // example "data ends early at byte 7".
        if (error_.isEmpty()) error_ = QStringLiteral("%1 at byte %2").arg(QLatin1String(why)).arg(pos_);
        return false;
    }
    const QString& error() const { return error_; }

private:
    const QByteArray& d_;
    qsizetype pos_ = 0;
    QString error_;
};

}  // namespace

QByteArray ParamArchive::encode(const std::vector<SettingParam>& sets) {
    QByteArray out;
    putClass(out, kArrayClass);
    // Counts below 0xFFFF fit in 16 bits; 0xFFFF itself is the escape to a following 32-bit count,
    // the same rule decode() reads.
    if (sets.size() < 0xFFFF) {
        put16(out, static_cast<uint16_t>(sets.size()));
    } else {
        put16(out, 0xFFFF);
        put32(out, static_cast<uint32_t>(sets.size()));
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        // Only the first element carries the class name; later ones refer back to it by tag.
        if (i == 0)
            putClass(out, kParamClass);
        else
            put16(out, kSettingParamRef);
        // decode() reads these texts back into SettingParam::Texts in the same order.
        for (const auto& t : sets[i].texts()) putText(out, t);
    }
    return out;
}

std::optional<std::vector<SettingParam>> ParamArchive::decode(const QByteArray& data, QString* error) {
    Reader r(data);
    auto failed = [&]() -> std::optional<std::vector<SettingParam>> {
        if (error) *error = r.error();
        return std::nullopt;
    };
    if (!r.newClass(kArrayClass)) return failed();
    uint16_t c16 = 0;
    if (!r.u16(c16)) return failed();
    uint32_t count = c16;
    if (c16 == 0xFFFF && !r.u32(count)) return failed();
    // Every element takes at least a 2-byte tag and twelve length bytes, so a
    // count the file cannot hold is refused before anything is reserved.
    if (uint64_t{count} * 14 > static_cast<uint64_t>(r.left())) {
        // For example, a count of 1000 with 5000 bytes left needs at least 14000 bytes and is
        // refused; the product is taken in 64 bits, so no 32-bit count can overflow it.
        r.fail("the element count is larger than the file can hold");
        return failed();
    }
    std::vector<SettingParam> sets;
    // reserve() is bounded by the size check above, so a forged count cannot force a huge
    // allocation.
    sets.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (i == 0) {
            if (!r.newClass(kParamClass)) return failed();
        } else {
            uint16_t tag = 0;
            if (!r.u16(tag)) return failed();
            if (tag != kSettingParamRef) {
                r.fail("an element does not refer to the CSettingParam class");
                return failed();
            }
        }
        SettingParam::Texts texts;
        for (auto& t : texts)
            if (!r.text(t)) return failed();
        sets.emplace_back(std::move(texts));
    }
    // Trailing bytes mean the data is not exactly one archive, so the whole decode fails rather
    // than returning the sets read so far.
    if (r.left() != 0) {
        r.fail("bytes follow the last element");
        return failed();
    }
    return sets;
}

}  // namespace tarn::app
