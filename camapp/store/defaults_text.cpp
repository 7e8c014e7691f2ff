#include "store/defaults_text.h"

#include <QStringDecoder>

// Texts pass through as UTF-8 bytes; the template bodies are compiled here.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <list>
#include <string>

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

QString decodeName(const char* bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(QByteArrayView(bytes));
    return utf8.hasError() ? QString::fromLatin1(bytes) : name;
}

// The bytes of a section name as the text holds them: the UTF-8 form, or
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

struct DefaultsText::Ini {
    CSimpleIniA ini;
};

DefaultsText::DefaultsText() : ini_(std::make_unique<Ini>()) { prepare(ini_->ini); }

DefaultsText::DefaultsText(const QByteArray& bytes) : DefaultsText() {
    parsed_ = ini_->ini.LoadData(bytes.constData(), static_cast<size_t>(bytes.size())) >= 0;
    if (!parsed_) {
        ini_->ini.Reset();
        prepare(ini_->ini);
    }
}

DefaultsText::~DefaultsText() = default;

QString DefaultsText::readText(const QString& section, const QString& key) const {
    const char* v = ini_->ini.GetValue(sectionBytes(ini_->ini, section).constData(), key.toUtf8().constData(), "");
    // The profile read fills a 255-byte buffer: at most 254 characters.
    return QString::fromUtf8(QByteArray(v).left(254));
}

bool DefaultsText::sectionExists(const QString& section) const {
    return ini_->ini.GetSectionSize(sectionBytes(ini_->ini, section).constData()) > 0;
}

QStringList DefaultsText::sectionNames() const {
    QStringList out;
    CSimpleIniA::TNamesDepend sections;
    ini_->ini.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& s : sections) {
        const QString name = decodeName(s.pItem);
        if (!name.isEmpty()) out << name;
    }
    return out;
}

std::optional<QByteArray> DefaultsText::withPresets() {
    for (const auto& p : kPresets) {
        ini_->ini.SetValue(p.section, "redgain", p.red);
        ini_->ini.SetValue(p.section, "greengain", p.green);
        ini_->ini.SetValue(p.section, "bluegain", p.blue);
    }
    std::string out;
    if (ini_->ini.Save(out, false) < 0) return std::nullopt;
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace tarn::app
