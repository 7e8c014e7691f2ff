#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>

#include "store/frame_settings.h"

class QSettings;

namespace tarn::app {

// Section "ScanInfo" of the per-user settings store (organisation "Quillon
// Osprey Camera", application "ORVEL ZAD Camera").
class ScanInfoStore {
public:
    // The store of the running application (QSettings' native per-user form).
    ScanInfoStore();
    // A store bound to a given file (INI form), for tools and tests.
    explicit ScanInfoStore(const QString& iniPath);
    ~ScanInfoStore();
    ScanInfoStore(const ScanInfoStore&) = delete;
    ScanInfoStore& operator=(const ScanInfoStore&) = delete;

    // Missing keys give their defaults; a value that is not a 32-bit integer
    // (or a gamma text that is not a finite number) gives the default too and
    // is named in problems(). The window's size and offsets and the exposure
    // are brought into what the camera takes, and each value so changed is
    // named there too. Buffer, Mode and Reserved are left alone. With a
    // serial, the values that camera was last used with (its own group).
    void read(FrameSettings& s, const QString& serial = {});
    // Writes in the fixed order; the gamma text becomes the "%3.2f" form first.
    void write(FrameSettings& s, const QString& serial = {});
    // The camera with this serial has settings of its own.
    bool hasCamera(const QString& serial) const;
    static QString cameraGroup(const QString& serial);

    int32_t readInt(const char* key, int32_t fallback);
    void writeInt(const char* key, int32_t value);
    QString readText(const char* key, const QString& fallback = {});
    void writeText(const char* key, const QString& value);
    void sync();
    // False when the store cannot be written (read-only folder or file).
    bool writable() const;
    QString fileName() const;

    const QStringList& problems() const { return problems_; }

    static QString formatGamma(float value);

private:
    // The camera's group for the time of one read or write.
    class GroupScope {
    public:
        GroupScope(ScanInfoStore& store, const QString& serial);
        ~GroupScope();
        GroupScope(const GroupScope&) = delete;
        GroupScope& operator=(const GroupScope&) = delete;

    private:
        ScanInfoStore& store_;
        QString saved_;
    };

    bool readRaw(const char* key, int64_t& out);
    uint32_t readU32(const char* key, uint32_t fallback);
    // The value (unsigned) within [low, high], the nearest end when outside.
    uint32_t readU32Within(const char* key, uint32_t fallback, uint32_t low, uint32_t high);

    QSettings* settings_;
    QString group_;
    QStringList problems_;
};

}  // namespace tarn::app
