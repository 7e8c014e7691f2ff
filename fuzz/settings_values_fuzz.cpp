// Any bytes as the text of the application's "Default.ini" and as the texts
// of a named parameter set: reading never crashes, and a rewrite of the
// presets gives a text that reads them back. All in memory.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "store/defaults_text.h"
#include "store/setting_param.h"

using tarn::app::DefaultsText;
using tarn::app::SettingParam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    SettingParam::Texts texts;
    for (auto& t : texts) t = bytes;
    const SettingParam set(texts);
    for (int f = 0; f < SettingParam::FieldCount; ++f) (void)set.number(SettingParam::Field(f));
    (void)set.name();

    // What DefaultsFile::writePresets() does with a file of these bytes.
    DefaultsText text(DefaultsText::readable(bytes) ? bytes : QByteArray());
    for (const QString& section : text.sectionNames()) {
        (void)text.sectionExists(section);
        (void)text.readText(section, QStringLiteral("redgain"));
    }
    if (!text.parsed()) return 0;
    const auto rewritten = text.withPresets();
    if (!rewritten) return 0;
    const DefaultsText again(*rewritten);
    if (!again.parsed() || again.readText(QStringLiteral("Sunlight"), QStringLiteral("redgain")) != "31" ||
        again.readText(QStringLiteral("Cloudy"), QStringLiteral("bluegain")) != "38")
        std::abort();
    return 0;
}
