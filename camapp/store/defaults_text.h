#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tarn::app {

// The text of "Default.ini" in memory: reading it and writing the presets
// into it, without touching a file (DefaultsFile adds the file).
class DefaultsText {
public:
    // Text the profile functions would read: no NUL bytes (UTF-16 and binary
    // files have them).
    static bool readable(const QByteArray& bytes) { return !bytes.contains('\0'); }

    explicit DefaultsText(const QByteArray& bytes);
    // Empty text, as a missing file reads.
    DefaultsText();
    ~DefaultsText();
    DefaultsText(const DefaultsText&) = delete;
    DefaultsText& operator=(const DefaultsText&) = delete;

    // False when the bytes could not be parsed at all.
    bool parsed() const { return parsed_; }

    // Section names that are not valid UTF-8 (a hand edit in another code
    // page) come back byte for byte as Latin-1 characters and find their
    // section again. Empty when the section or key is missing; at most 254
    // characters, like the profile read.
    QString readText(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    // In file order; empty names skipped.
    QStringList sectionNames() const;

    // The four white-balance presets written over what the text holds for
    // them, everything else kept; nothing when the result cannot be made.
    std::optional<QByteArray> withPresets();

private:
    struct Ini;
    std::unique_ptr<Ini> ini_;
    bool parsed_ = true;
};

}  // namespace tarn::app
