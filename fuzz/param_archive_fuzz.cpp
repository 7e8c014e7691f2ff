// Any bytes as a "Param" file. Whatever reads must write back to the same bytes
// when the input was in the canonical form, and read again to the same sets.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "store/param_archive.h"

using tarn::app::ParamArchive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto sets = ParamArchive::decode(bytes);
    if (!sets) return 0;
    const QByteArray again = ParamArchive::encode(*sets);
    const auto reread = ParamArchive::decode(again);
    if (!reread || *reread != *sets) std::abort();
    if (ParamArchive::encode(*reread) != again) std::abort();
    return 0;
}
