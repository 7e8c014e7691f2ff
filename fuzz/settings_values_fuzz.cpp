// Any bytes as the application's "Default.ini" and as the texts of a named
// parameter set: reading never crashes, and a rewrite of the presets keeps a
// file that reads again.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "store/defaults_file.h"
#include "store/setting_param.h"

using tarn::app::DefaultsFile;
using tarn::app::SettingParam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    SettingParam::Texts texts;
    for (auto& t : texts) t = bytes;
    const SettingParam set(texts);
    for (int f = 0; f < SettingParam::FieldCount; ++f) (void)set.number(SettingParam::Field(f));
    (void)set.name();

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Default.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(bytes);
    }
    DefaultsFile ini(path);
    for (const QString& section : ini.sectionNames()) (void)ini.readText(section, QStringLiteral("redgain"));
    // A file the rewrite accepted holds the presets afterwards.
    if (ini.writePresets() &&
        DefaultsFile(path).readText(QStringLiteral("Sunlight"), QStringLiteral("redgain")) != "31")
        std::abort();
    return 0;
}
