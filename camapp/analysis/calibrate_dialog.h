#pragma once
#include <QDialog>

#include "store/calibration_store.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

namespace tarn::app {

// "&Calibrate...": the known length of the line just drawn (a stage
// micrometer's), its unit and the calibration's name.
class CalibrateDialog : public QDialog {
    Q_OBJECT
public:
    // pixels: the line's length in pixels of the sensor window.
    CalibrateDialog(double pixels, const QString& name, QWidget* parent = nullptr);

    Calibration calibration() const;
    QLineEdit* nameEdit() const { return name_; }
    QDoubleSpinBox* lengthBox() const { return length_; }
    QComboBox* unitBox() const { return unit_; }

private:
    double pixels_;
    QLineEdit* name_;
    QDoubleSpinBox* length_;
    QComboBox* unit_;
};

}  // namespace tarn::app
