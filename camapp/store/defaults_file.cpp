#include "store/defaults_file.h"

#include <QFile>
#include <QFileInfo>

// Texts pass through as UTF-8 bytes; the template bodies are compiled here.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <list>

namespace tarn::app {

namespace {

struct Preset {
    const char* section;
    const char* red;
    const char* green;
    const char* blue;
};

constexpr Preset kPresets[] = {
    {"Sunlight", "31", "23", "39"},
    {"Fluorescent", "54", "28", "39"},
    {"Incandescent", "31", "27", "49"},
    {"Cloudy", "49", "28", "38"},
};

void prepare(CSimpleIniA& ini) {
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetSpaces(false);  // "key=value", as the profile functions write it
}

// SI_FILE means a missing file; anything else on an existing file is damage.
SI_Error load(CSimpleIniA& ini, const QString& path) {
    prepare(ini);
    return ini.LoadFile(QFile::encodeName(path).constData());
}

}  // namespace

DefaultsFile::DefaultsFile(QString path) : path_(std::move(path)) {}

bool DefaultsFile::writePresets() {
    CSimpleIniA ini;
    prepare(ini);
    const bool exists = QFileInfo::exists(path_);
    if (exists && load(ini, path_) < 0) {
        error_ = QStringLiteral("%1 cannot be read; the white-balance presets were not written").arg(path_);
        return false;
    }
    for (const auto& p : kPresets) {
        ini.SetValue(p.section, "redgain", p.red);
        ini.SetValue(p.section, "greengain", p.green);
        ini.SetValue(p.section, "bluegain", p.blue);
    }
    if (ini.SaveFile(QFile::encodeName(path_).constData(), false) < 0) {
        error_ = QStringLiteral("%1 cannot be written").arg(path_);
        return false;
    }
    error_.clear();
    return true;
}

QString DefaultsFile::readText(const QString& section, const QString& key) {
    CSimpleIniA ini;
    QString value;
    if (load(ini, path_) >= 0) {
        const char* v = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), "");
        // The profile read fills a 255-byte buffer: at most 254 characters.
        value = QString::fromUtf8(QByteArray(v).left(254));
    }
    lastResult_ = static_cast<int>(value.toUtf8().size());
    return value;
}

bool DefaultsFile::sectionExists(const QString& section) {
    CSimpleIniA ini;
    if (load(ini, path_) < 0) return false;
    return ini.GetSectionSize(section.toUtf8().constData()) > 0;
}

QStringList DefaultsFile::sectionNames() {
    CSimpleIniA ini;
    QStringList out;
    if (load(ini, path_) < 0) return out;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& s : sections) {
        const QString name = QString::fromUtf8(s.pItem);
        if (!name.isEmpty()) out << name;
    }
    return out;
}

}  // namespace tarn::app
