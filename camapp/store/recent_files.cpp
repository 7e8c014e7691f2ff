/*
 * Keeps the recent-files list in the settings store as numbered keys File1..File4. list() reads
 * them in order and skips empty or missing ones; add() and remove() each read the list, edit it in
 * memory and rewrite every slot through write().
 */
#include "store/recent_files.h"

#include <QFileInfo>
#include <QSettings>

namespace tarn::app {
namespace {

void write(const QStringList& files) {
    QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
    s.beginGroup(QStringLiteral("Recent File List"));
    // Every slot up to kSize is visited, so keys past the new list's end are removed rather than
    // left holding old names.
    for (int i = 0; i < RecentFiles::kSize; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < files.size())
            s.setValue(key, files[i]);
        else
            s.remove(key);
    }
}

}  // namespace

QStringList RecentFiles::list() {
    QSettings s(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"));
    s.beginGroup(QStringLiteral("Recent File List"));
    QStringList out;
    for (int i = 0; i < kSize; ++i) {
        const QString f = s.value(QStringLiteral("File%1").arg(i + 1)).toString();
        if (!f.isEmpty()) out << f;
    }
    return out;
}

void RecentFiles::add(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = list();
    files.removeAll(full);
    // With a,b,c,d stored, adding c gives c,a,b,d; adding e gives e,a,b,c,d, which the next line
    // trims to e,a,b,c.
    files.prepend(full);
    while (files.size() > kSize) files.removeLast();
    write(files);
}

void RecentFiles::remove(const QString& path) {
    QStringList files = list();
    files.removeAll(path);
    write(files);
}

}  // namespace tarn::app
