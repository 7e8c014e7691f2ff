#pragma once
#include <QString>
#include <QStringList>

namespace tarn::app {

// "Default.ini": the white-balance presets. Case-insensitive like the
// profile functions; other sections, keys and comments survive a rewrite.
class DefaultsFile {
public:
    explicit DefaultsFile(QString path);

    const QString& path() const { return path_; }

    // Larger files are not read: a presets file is a few hundred bytes.
    static constexpr qint64 kMaxBytes = qint64{1} << 20;

    // Writes the four presets over whatever the file holds for them. A file
    // that is not text (UTF-16, binary) or larger than kMaxBytes is first
    // kept aside under a new name (keptAsidePath(), keptAsideMessage()), so
    // the user's sections are never lost; false only if writing fails.
    bool writePresets();
    const QString& keptAsidePath() const { return keptAside_; }
    // The text that tells the user, once, where the unreadable file went.
    QString keptAsideMessage() const;
    // Section names that are not valid UTF-8 (a hand edit in another code
    // page) come back byte for byte as Latin-1 characters and find their
    // section again. Empty when the section or key is missing.
    QString readText(const QString& section, const QString& key);
    bool sectionExists(const QString& section);
    // In file order; empty names skipped.
    QStringList sectionNames();

    // Characters of the last readText(), like the profile read's result.
    int lastResult() const { return lastResult_; }
    const QString& error() const { return error_; }

private:
    QString path_;
    int lastResult_ = 0;
    QString error_;
    QString keptAside_;
};

}  // namespace tarn::app
