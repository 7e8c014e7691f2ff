#pragma once
#include <QList>
#include <QString>

#include <optional>

namespace tarn::app {

// A named length calibration (one per objective): the length one pixel of
// the sensor window covers, so it holds at every sub-sampling.
struct Calibration {
    QString name;
    double unitsPerPixel = 0;
    QString unit;

    // The metres in one unit; 0 for a unit not known here.
    static double metresPerUnit(const QString& unit);
    // The picture's resolution at sub-sampling `decimation`; 0 when the
    // unit is not a length known here.
    int pixelsPerMetre(int decimation) const;
};

// The calibrations in the per-user settings store (array "Calibrations"),
// and the one in use ("CalibrationInUse").
class CalibrationStore {
public:
    // Entries without a name or with a length that is not a positive
    // number are left out.
    QList<Calibration> all() const;
    std::optional<Calibration> find(const QString& name) const;
    // Adds c, or replaces the one of that name.
    void put(const Calibration& c);
    QString inUse() const;
    void setInUse(const QString& name);
    // Whether captures get the scale bar drawn into them ("BurnScaleBar").
    bool burnScaleBar() const;
    void setBurnScaleBar(bool on);
};

}  // namespace tarn::app
