/*
 * Finds whether any USB root hub reports version 2.0 or above, by listing the "usb*" entries under
 * root/bus/usb/devices and parsing each one's version file as a number. A missing or unreadable
 * folder, or a version file that cannot be opened, is reported to the sink and returns false; hubs
 * without a version file, or with an unparsable value, are skipped.
 */
#include "shell/host_controller_check.h"

#include <QDir>
#include <QFile>

#include "shell/message_sink.h"

namespace tarn::app {

HostControllerCheck::HostControllerCheck(QString sysfsRoot) : root_(std::move(sysfsRoot)) {}

bool HostControllerCheck::run(MessageSink& sink) const {
    const QDir devices(root_ + QStringLiteral("/bus/usb/devices"));
    if (!devices.exists() || !devices.isReadable()) {
        sink.inform(nullptr, QStringLiteral("GetClassDevs(All Present Devices fail"));
        return false;
    }
    const QStringList hubs =
        devices.entryList({QStringLiteral("usb*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& hub : hubs) {
        QFile version(devices.filePath(hub + QStringLiteral("/version")));
        if (!version.exists()) continue;
        if (!version.open(QIODevice::ReadOnly)) {
            sink.inform(nullptr, QStringLiteral("GetDeviceRegistryProperty fail"));
            return false;
        }
        bool ok = false;
        // E.g. " 2.00" plus a line break trims to 2.00 and counts; 1.10 does not.
        const double v = QString::fromLatin1(version.read(32)).trimmed().toDouble(&ok);
        if (ok && v >= 2.0) return true;
    }
    return false;
}

}  // namespace tarn::app
