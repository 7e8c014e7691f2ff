#pragma once
#include <QStandardPaths>
#include <QString>

namespace tarn::app {

// The "Settings" folder and its two files, "Default.ini" and "Param". The
// program folder is not writable here: the folder lives per user.
struct SettingsPaths {
    QString folder;

    QString defaultsFile() const { return folder + QStringLiteral("/Default.ini"); }
    QString paramFile() const { return folder + QStringLiteral("/Param"); }

    static SettingsPaths standard() {
        return {QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Settings")};
    }
};

}  // namespace tarn::app
