/*
 * Reads and writes the camera's capture settings as one group of keys in a QSettings store, either
 * the per-user native store or a given INI file. Every integer key is addressed under group_,
 * which is "ScanInfo" unless a GroupScope switches it to a per-camera group for one read() or
 * write() and restores it afterwards. Integer reads go through readRaw(), which takes anything in
 * the signed or unsigned 32-bit range and records rejected text in problems(); the typed readers
 * then narrow or clamp that value.
 */
#include "store/scan_info_store.h"

#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarn::app {

namespace {
constexpr char kGroup[] = "ScanInfo";
}

// Example: serial "a/b" gives group "ScanInfo.a%2Fb".
QString ScanInfoStore::cameraGroup(const QString& serial) {
    // A serial is the camera's own text: percent-encoded so that no character
    // of it can name another group or key.
    return QStringLiteral("ScanInfo.") + QString::fromLatin1(QUrl::toPercentEncoding(serial));
}

bool ScanInfoStore::hasCamera(const QString& serial) const {
    // An empty serial is answered false without a lookup.
    if (serial.isEmpty()) return false;
    settings_->beginGroup(cameraGroup(serial));
    // childKeys() lists only the keys directly in that group, so the answer is true once any one
    // value has been written for the camera.
    const bool any = !settings_->childKeys().isEmpty();
    settings_->endGroup();
    return any;
}

ScanInfoStore::ScanInfoStore()
    : settings_(new QSettings(QStringLiteral("Quillon Osprey Camera"), QStringLiteral("ORVEL ZAD Camera"))),
      group_(QLatin1String(kGroup)) {}

ScanInfoStore::ScanInfoStore(const QString& iniPath)
    : settings_(new QSettings(iniPath, QSettings::IniFormat)), group_(QLatin1String(kGroup)) {}

ScanInfoStore::GroupScope::GroupScope(ScanInfoStore& store, const QString& serial)
    : store_(store), saved_(store.group_) {
    // An empty serial leaves group_ as it was, so the read or write uses the current group; the
    // destructor puts the saved name back however the scope is left.
    if (!serial.isEmpty()) store_.group_ = cameraGroup(serial);
}

ScanInfoStore::GroupScope::~GroupScope() { store_.group_ = saved_; }

ScanInfoStore::~ScanInfoStore() {
    settings_->sync();
    delete settings_;
}

void ScanInfoStore::sync() { settings_->sync(); }

QString ScanInfoStore::fileName() const { return settings_->fileName(); }

bool ScanInfoStore::writable() const { return settings_->isWritable() && settings_->status() == QSettings::NoError; }

bool ScanInfoStore::readRaw(const char* key, int64_t& out) {
    const QString full = QStringLiteral("%1/%2").arg(group_, QLatin1String(key));
    const QVariant v = settings_->value(full);
    if (!v.isValid()) return false;
    bool ok = false;
    // The value is taken as text, so numbers stored as integers or as strings parse alike;
    // surrounding blanks are trimmed first.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    // The store holds 32-bit values; both signed and unsigned readings pass.
    if (!ok || n < INT32_MIN || n > int64_t{UINT32_MAX}) {
        problems_ << QStringLiteral("%1/%2: \"%3\" is not a 32-bit integer; the default is used")
                         .arg(group_, QLatin1String(key), v.toString());
        return false;
    }
    out = n;
    return true;
}

int32_t ScanInfoStore::readInt(const char* key, int32_t fallback) {
    int64_t n = 0;
    // Going through uint32_t lets an unsigned reading wrap to its signed form: 4294967295 comes
    // back as -1.
    return readRaw(key, n) ? static_cast<int32_t>(static_cast<uint32_t>(n)) : fallback;
}

uint32_t ScanInfoStore::readU32(const char* key, uint32_t fallback) {
    int64_t n = 0;
    // A negative reading wraps: -1 comes back as 4294967295.
    return readRaw(key, n) ? static_cast<uint32_t>(n) : fallback;
}

uint32_t ScanInfoStore::readU32Within(const char* key, uint32_t fallback, uint32_t low, uint32_t high) {
    const uint32_t v = readU32(key, fallback);
    // std::clamp needs low <= high; a fallback outside the range is clamped and reported as well,
    // since the comparison cannot tell a stored value from the default.
    const uint32_t kept = std::clamp(v, low, high);
    if (kept != v)
        problems_
            << QStringLiteral("%1/%2: %3 is out of range; %4 is used").arg(group_, QLatin1String(key)).arg(v).arg(kept);
    return kept;
}

void ScanInfoStore::writeInt(const char* key, int32_t value) {
    settings_->setValue(QStringLiteral("%1/%2").arg(group_, QLatin1String(key)), value);
}

QString ScanInfoStore::readText(const char* key, const QString& fallback) {
    // Text keys use the fixed "ScanInfo" group rather than group_, so a camera scope does not move
    // them.
    return settings_->value(QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(key)), fallback)
        .toString();
}

void ScanInfoStore::writeText(const char* key, const QString& value) {
    settings_->setValue(QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(key)), value);
}

QString ScanInfoStore::formatGamma(float value) {
    char buf[64];
    // The "%3.2f" form keeps two decimals: 1.0 is written as "1.00" and 0.456 as "0.46".
    std::snprintf(buf, sizeof buf, "%3.2f", static_cast<double>(value));
    return QString::fromLatin1(buf);
}

void ScanInfoStore::read(FrameSettings& s, const QString& serial) {
    const GroupScope scope(*this, serial);
    // Keeps only the low byte of an 8-bit setting: a stored 300 becomes 44.
    auto low8 = [](uint32_t v) { return static_cast<uint8_t>(v & 0xFFu); };
    s.cap.Width = readU32Within("SubWidth", 800, 0, QN_SENSOR_WIDTH);
    s.cap.Height = readU32Within("SubHeight", 600, 0, QN_SENSOR_HEIGHT);
    s.previewW = readInt("PreviewW", 800);
    s.previewH = readInt("PreviewH", 600);
    s.cap.Exposure = readU32Within("Exposure", 500, FrameSettings::kExposureMin, FrameSettings::kExposureMax);
    s.cap.HorizontalOffset = readU32Within("OffsetX", 480, 0, QN_SENSOR_WIDTH);
    s.cap.VerticalOffset = readU32Within("OffsetY", 392, 0, QN_SENSOR_HEIGHT);
    s.cap.Gain[0] = low8(readU32("GainRed", 35));
    s.cap.Gain[1] = low8(readU32("GainGreen", 25));
    s.cap.Gain[2] = low8(readU32("GainBlue", 50));
    s.cap.Control = low8(readU32("Mode", 0));

    // The gamma is read directly rather than through readRaw() because it is a decimal text; when
    // it parses to a finite float the stored text is kept exactly as it was.
    const QVariant g = settings_->value(group_ + QStringLiteral("/GammaValue"));
    s.gammaText = QStringLiteral("1.0");
    s.gammaValue = 1.0f;
    if (g.isValid()) {
        bool ok = false;
        const float f = g.toString().trimmed().toFloat(&ok);
        if (ok && std::isfinite(f)) {
            s.gammaText = g.toString();
            s.gammaValue = f;
        } else {
            problems_ << QStringLiteral("%1/GammaValue: \"%2\" is not a number; 1.0 is used").arg(group_, g.toString());
        }
    }
    s.gammaTableOn = readInt("GammaTableOn", 0);
    s.gammaValueOn = readInt("GammaValueOn", 0);
    s.clearView = readInt("ClearView", 1);
    s.colorIndex = readInt("ColorIndex", 4);
    s.rTarget = low8(readU32("RTarget", 180));
    s.gTarget = low8(readU32("GTarget", 180));
    s.bTarget = low8(readU32("BTarget", 180));
    s.grayIndex = readInt("GrayIndex", 4);
    s.eTarget = low8(readU32("ETarget", 180));
    s.conAe = readInt("ConAe", 0);
    s.bSharp = readInt("bSharp", 0);
    s.bMean = readInt("bMean", 0);
    s.bEdgeDetect = readInt("bEdgeDetect", 0);
    s.bEmboss = readInt("bEmboss", 0);
    s.bGaussBlur = readInt("bGaussBlur", 0);
}

void ScanInfoStore::write(FrameSettings& s, const QString& serial) {
    const GroupScope scope(*this, serial);
    // Unsigned fields are stored as qulonglong, so values above INT32_MAX are written as their
    // positive number and readRaw() accepts them on the way back.
    auto u = [this](const char* key, uint32_t v) {
        settings_->setValue(QStringLiteral("%1/%2").arg(group_, QLatin1String(key)), static_cast<qulonglong>(v));
    };
    u("SubWidth", s.cap.Width);
    u("SubHeight", s.cap.Height);
    u("GainBlue", s.cap.Gain[2]);
    u("GainGreen", s.cap.Gain[1]);
    u("GainRed", s.cap.Gain[0]);
    u("Mode", s.cap.Control);
    u("Exposure", s.cap.Exposure);
    u("OffsetX", s.cap.HorizontalOffset);
    u("OffsetY", s.cap.VerticalOffset);
    writeInt("PreviewW", s.previewW);
    writeInt("PreviewH", s.previewH);
    writeInt("GammaTableOn", s.gammaTableOn);
    writeInt("GammaValueOn", s.gammaValueOn);
    // The text is rebuilt from gammaValue here, so the caller's FrameSettings ends up holding the
    // same text that is stored.
    s.gammaText = formatGamma(s.gammaValue);
    settings_->setValue(group_ + QStringLiteral("/GammaValue"), s.gammaText);
    writeInt("ClearView", s.clearView);
    writeInt("ColorIndex", s.colorIndex);
    u("RTarget", s.rTarget);
    u("GTarget", s.gTarget);
    u("BTarget", s.bTarget);
    u("ETarget", s.eTarget);
    writeInt("GrayIndex", s.grayIndex);
    writeInt("ConAe", s.conAe);
    writeInt("bSharp", s.bSharp);
    writeInt("bMean", s.bMean);
    writeInt("bEdgeDetect", s.bEdgeDetect);
    writeInt("bEmboss", s.bEmboss);
    writeInt("bGaussBlur", s.bGaussBlur);
    // Flushing here puts the values into the file or registry at once instead of waiting for the
    // destructor's sync.
    settings_->sync();
}

}  // namespace tarn::app
