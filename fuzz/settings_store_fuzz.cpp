// Any bytes as the per-user settings file: section "ScanInfo", a camera's own
// group and the length calibrations, read as the application reads them at
// start-up and when a camera is chosen. Reading never crashes, and what it
// gives the camera is within what the camera takes.
#include <stdlib.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "store/calibration_store.h"
#include "store/frame_settings.h"
#include "store/scan_info_store.h"

using tarn::app::CalibrationStore;
using tarn::app::FrameSettings;
using tarn::app::ScanInfoStore;

namespace {

QString settingsFile;

void checkWithinCamera(const FrameSettings& s) {
    if (s.cap.Width > QN_SENSOR_WIDTH || s.cap.Height > QN_SENSOR_HEIGHT || s.cap.HorizontalOffset > QN_SENSOR_WIDTH ||
        s.cap.VerticalOffset > QN_SENSOR_HEIGHT || s.cap.Exposure < FrameSettings::kExposureMin ||
        s.cap.Exposure > FrameSettings::kExposureMax || !std::isfinite(s.gammaValue))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/dev/shm/settings_store_fuzz.XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    static const std::string dir = pattern;
    std::atexit([] { std::filesystem::remove_all(dir); });
    // The application's default store, as an INI file in that folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Quillon Osprey Camera"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVEL ZAD Camera"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir));
    settingsFile = QSettings().fileName();
    if (!QDir().mkpath(QFileInfo(settingsFile).path())) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile f(settingsFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    ScanInfoStore store(settingsFile);
    FrameSettings global;
    store.read(global);
    checkWithinCamera(global);
    // A camera's group is named by its serial, whatever characters it has.
    for (const QString& serial : {QStringLiteral("QN2-0042"), QStringLiteral("a/b]%[c=")}) {
        FrameSettings own;
        if (store.hasCamera(serial)) store.read(own, serial);
        checkWithinCamera(own);
    }
    (void)store.readInt("ScaleMode", 1);
    (void)store.readText("Language");

    const CalibrationStore calibrations;
    for (const auto& c : calibrations.all()) {
        if (!(c.unitsPerPixel > 0) || !std::isfinite(c.unitsPerPixel) || c.name.isEmpty()) std::abort();
        for (int d : {1, 2, 4, 8})
            if (c.pixelsPerMetre(d) < 0) std::abort();
    }
    (void)calibrations.find(calibrations.inUse());
    (void)calibrations.burnScaleBar();
    return 0;
}
