/*
 * Stores named length calibrations in QSettings as an array of name, units per pixel and unit,
 * plus the name in use and a scale-bar flag as plain keys. all() reads the array and drops invalid
 * entries; find() and put() work on that filtered list, and put() rewrites the whole array, so
 * entries all() rejects disappear from storage on the next put. Calibration converts its unit to
 * metres to give pixels per metre.
 */
#include "store/calibration_store.h"

#include <QSettings>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarn::app {

namespace {
constexpr char kArray[] = "Calibrations";
constexpr char kInUse[] = "CalibrationInUse";
constexpr char kBurn[] = "BurnScaleBar";
}  // namespace

double Calibration::metresPerUnit(const QString& unit) {
    static const struct {
        const char* name;
        double metres;
    } units[] = {{"nm", 1e-9}, {"\u00b5m", 1e-6}, {"\u03bcm", 1e-6}, {"um", 1e-6},
                 {"mm", 1e-3}, {"cm", 1e-2},      {"m", 1},          {"in", 0.0254}};
    const QString u = unit.trimmed();
    for (const auto& k : units)
        if (u == QString::fromUtf8(k.name)) return k.metres;
    // An unknown or empty unit gives 0, which pixelsPerMetre turns into 0 pixels per metre.
    return 0;
}

int Calibration::pixelsPerMetre(int decimation) const {
    // Decimation below 1 counts as 1. Example: 0.5 µm per pixel at decimation 2 gives 1e-6 m per
    // pixel, so 1,000,000 pixels per metre.
    const double metres = unitsPerPixel * metresPerUnit(unit) * std::max(1, decimation);
    // The negated test also catches NaN as well as zero and negative values.
    if (!(metres > 0)) return 0;
    // Capped at INT_MAX before rounding so a tiny metres value cannot overflow the int.
    return int(std::lround(std::min(1.0 / metres, double(INT_MAX))));
}

QList<Calibration> CalibrationStore::all() const {
    QSettings s;
    QList<Calibration> found;
    const int n = s.beginReadArray(kArray);
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        bool ok = false;
        Calibration c{s.value("name").toString(), s.value("unitsPerPixel").toDouble(&ok), s.value("unit").toString()};
        // Kept only with a parsed, finite, positive scale and a non-empty name.
        if (ok && std::isfinite(c.unitsPerPixel) && c.unitsPerPixel > 0 && !c.name.isEmpty()) found << c;
    }
    s.endArray();
    return found;
}

std::optional<Calibration> CalibrationStore::find(const QString& name) const {
    for (const Calibration& c : all())
        if (c.name == name) return c;
    return std::nullopt;
}

void CalibrationStore::put(const Calibration& c) {
    QList<Calibration> list = all();
    bool replaced = false;
    // Every stored entry with that name is overwritten; a new name is appended at the end.
    for (Calibration& old : list)
        if (old.name == c.name) {
            old = c;
            replaced = true;
        }
    if (!replaced) list << c;
    QSettings s;
    // The old array is removed first so a shorter list leaves no stale entries at higher indexes.
    s.remove(kArray);
    s.beginWriteArray(kArray, int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue("name", list[i].name);
        s.setValue("unitsPerPixel", list[i].unitsPerPixel);
        s.setValue("unit", list[i].unit);
    }
    s.endArray();
}

QString CalibrationStore::inUse() const { return QSettings().value(kInUse).toString(); }

void CalibrationStore::setInUse(const QString& name) { QSettings().setValue(kInUse, name); }

// False when never set.
bool CalibrationStore::burnScaleBar() const { return QSettings().value(kBurn, false).toBool(); }

void CalibrationStore::setBurnScaleBar(bool on) { QSettings().setValue(kBurn, on); }

}  // namespace tarn::app
