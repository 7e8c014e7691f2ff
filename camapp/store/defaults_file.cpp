#include "store/defaults_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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
    QFile f(path);
    if (!f.exists()) return SI_FILE;
    if (f.size() > DefaultsFile::kMaxBytes || !f.open(QIODevice::ReadOnly)) return SI_FAIL;
    const QByteArray data = f.read(DefaultsFile::kMaxBytes + 1);
    if (data.size() > DefaultsFile::kMaxBytes) return SI_FAIL;
    return ini.LoadData(data.constData(), static_cast<size_t>(data.size()));
}

// Text the profile functions would read: no NUL bytes (UTF-16 and binary
// files have them), within the size limit.
bool readableAsText(const QString& path) {
    QFile f(path);
    if (f.size() > DefaultsFile::kMaxBytes || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.read(DefaultsFile::kMaxBytes + 1);
    return data.size() <= DefaultsFile::kMaxBytes && !data.contains('\0');
}

QString decodeName(const char* bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(QByteArrayView(bytes));
    return utf8.hasError() ? QString::fromLatin1(bytes) : name;
}

// The bytes of a section name as the file holds them: the UTF-8 form, or
// the Latin-1 form that decodeName() gave for bytes that are not UTF-8.
QByteArray sectionBytes(const CSimpleIniA& ini, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    if (ini.GetSectionSize(utf8.constData()) >= 0) return utf8;
    for (const QChar c : name)
        if (c.unicode() > 0xFF) return utf8;
    const QByteArray latin1 = name.toLatin1();
    return decodeName(latin1.constData()) == name ? latin1 : utf8;
}

}  // namespace

DefaultsFile::DefaultsFile(QString path) : path_(std::move(path)) {}

bool DefaultsFile::writePresets() {
    CSimpleIniA ini;
    prepare(ini);
    keptAside_.clear();
    if (QFileInfo::exists(path_) && (!readableAsText(path_) || load(ini, path_) < 0)) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = path_ + QStringLiteral(".unreadable-") + stamp;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = path_ + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
        if (!QFile::rename(path_, aside)) {
            error_ = QStringLiteral("%1 cannot be read; the white-balance presets were not written").arg(path_);
            return false;
        }
        keptAside_ = aside;
        ini.Reset();
        prepare(ini);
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

QString DefaultsFile::keptAsideMessage() const {
    if (keptAside_.isEmpty()) return {};
    return QCoreApplication::translate("DefaultsFile",
                                       "The white-balance presets in %1 cannot be read as text. The file was "
                                       "kept as %2 and the presets were written anew.")
        .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(keptAside_));
}

QString DefaultsFile::readText(const QString& section, const QString& key) {
    CSimpleIniA ini;
    QString value;
    if (load(ini, path_) >= 0) {
        const char* v = ini.GetValue(sectionBytes(ini, section).constData(), key.toUtf8().constData(), "");
        // The profile read fills a 255-byte buffer: at most 254 characters.
        value = QString::fromUtf8(QByteArray(v).left(254));
    }
    lastResult_ = static_cast<int>(value.toUtf8().size());
    return value;
}

bool DefaultsFile::sectionExists(const QString& section) {
    CSimpleIniA ini;
    if (load(ini, path_) < 0) return false;
    return ini.GetSectionSize(sectionBytes(ini, section).constData()) > 0;
}

QStringList DefaultsFile::sectionNames() {
    CSimpleIniA ini;
    QStringList out;
    if (load(ini, path_) < 0) return out;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& s : sections) {
        const QString name = decodeName(s.pItem);
        if (!name.isEmpty()) out << name;
    }
    return out;
}

}  // namespace tarn::app
