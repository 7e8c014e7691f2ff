/*
 * Reads and rewrites the white-balance presets file by loading its bytes into DefaultsText, which
 * does all parsing and serialising. Each read call reloads the file from disk, so no parsed state
 * is kept between calls and every read sees the current contents. writePresets() first renames an
 * unreadable or unparsable file aside under a timestamped name, records that name for
 * keptAsideMessage(), then writes the new text; on failure it sets error() and returns false.
 */
#include "store/defaults_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include "store/defaults_text.h"

namespace tarn::app {

namespace {

// Nothing when the file is missing, larger than the limit or unreadable.
std::optional<QByteArray> readBytes(const QString& path) {
    QFile f(path);
    // The size is checked before opening so a large file is refused unread; the read is capped at
    // kMaxBytes + 1 so a file whose reported size understated it is still refused.
    if (f.size() > DefaultsFile::kMaxBytes || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = f.read(DefaultsFile::kMaxBytes + 1);
    if (data.size() > DefaultsFile::kMaxBytes) return std::nullopt;
    return data;
}

// A missing, oversized or unreadable file reads as empty text, so readers then find no sections
// and empty values.
DefaultsText loadText(const QString& path) { return DefaultsText(readBytes(path).value_or(QByteArray())); }

}  // namespace

DefaultsFile::DefaultsFile(QString path) : path_(std::move(path)) {}

bool DefaultsFile::writePresets() {
    keptAside_.clear();
    // A missing file counts as empty bytes rather than a failure, so it is written fresh without
    // anything being kept aside.
    std::optional<QByteArray> bytes = QFileInfo::exists(path_) ? readBytes(path_) : QByteArray();
    if (bytes && !DefaultsText::readable(*bytes)) bytes.reset();
    DefaultsText text(bytes.value_or(QByteArray()));
    if (!bytes || !text.parsed()) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = path_ + QStringLiteral(".unreadable-") + stamp;
        // The counter starts at 2, so a second failure within the same second gets a distinct name
        // such as ".unreadable-<stamp>-2".
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = path_ + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
        if (!QFile::rename(path_, aside)) {
            error_ = QStringLiteral("%1 cannot be read; the white-balance presets were not written").arg(path_);
            return false;
        }
        keptAside_ = aside;
    }
    // After a rename, text is always the empty text (bytes were reset, missing, or unparsed and
    // the parser reset), so only the presets are written.
    const std::optional<QByteArray> out = text.withPresets();
    QFile file(path_);
    if (!out || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*out) != out->size()) {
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
    const QString value = loadText(path_).readText(section, key);
    // lastResult_ counts the value's UTF-8 bytes, not its QChar count.
    lastResult_ = static_cast<int>(value.toUtf8().size());
    return value;
}

bool DefaultsFile::sectionExists(const QString& section) { return loadText(path_).sectionExists(section); }

QStringList DefaultsFile::sectionNames() { return loadText(path_).sectionNames(); }

}  // namespace tarn::app
