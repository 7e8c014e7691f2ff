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

    // Writes the four presets over whatever the file holds for them. A file
    // that exists but cannot be parsed is left untouched (false, error()).
    bool writePresets();
    // Empty when the section or key is missing.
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
};

}  // namespace tarn::app
