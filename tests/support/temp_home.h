#pragma once
// A private HOME, config and runtime folder per test, so the user's real
// settings are never touched.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

class TempHome {
public:
    TempHome() {
        QCoreApplication::setOrganizationName(QStringLiteral("Quillon Osprey Camera"));
        QCoreApplication::setApplicationName(QStringLiteral("ORVEL ZAD Camera"));
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(run(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
        qputenv("XDG_RUNTIME_DIR", run().toUtf8());
        // QSettings keeps its folders from the first use; point them here.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config());
    }

    QString path() const { return dir_.path(); }
    QString config() const { return dir_.path() + QStringLiteral("/config"); }
    QString run() const { return dir_.path() + QStringLiteral("/run"); }
    QString settingsFolder() const {
        return config() + QStringLiteral("/Quillon Osprey Camera/ORVEL ZAD Camera/Settings");
    }
    QString storeFile() const { return config() + QStringLiteral("/Quillon Osprey Camera/ORVEL ZAD Camera.conf"); }

private:
    QTemporaryDir dir_;
};
