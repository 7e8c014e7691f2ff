#pragma once
#include <QStringList>

namespace tarn::app {

// The four most recently opened or saved image files, newest first, kept in
// the settings store (group "Recent File List", keys File1..File4).
class RecentFiles {
public:
    static constexpr int kSize = 4;
    static QStringList list();
    static void add(const QString& path);
    static void remove(const QString& path);
};

}  // namespace tarn::app
