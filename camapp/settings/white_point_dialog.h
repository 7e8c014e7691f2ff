#pragma once
#include <QDialog>

#include "store/frame_settings.h"

namespace tarn::app {

class SwatchStripWidget;

// "Select White Point": the target colour of the automatic white balance
// and the target brightness of the automatic exposure, picked from two
// strips of swatches. It changes nothing itself: after "OK", chosen()
// holds the targets to set.
class WhitePointDialog : public QDialog {
    Q_OBJECT
public:
    // Where the strips lie in the dialog, in pixels.
    static constexpr int kLeft = 10;
    static constexpr int kCellWidth = 31;
    static constexpr int kTemperatureTop = 20;
    static constexpr int kExposureTop = 90;
    static constexpr int kCellHeight = 20;

    // Opens on the swatches of start.
    explicit WhitePointDialog(const WhitePoint& start, QWidget* parent = nullptr);

    SwatchStripWidget* temperatureStrip() const { return temperature_; }
    SwatchStripWidget* exposureStrip() const { return exposure_; }

    // The targets of the swatches chosen at "OK"; start until then.
    const WhitePoint& chosen() const { return chosen_; }

    void accept() override;

private:
    WhitePoint chosen_;
    SwatchStripWidget* temperature_;
    SwatchStripWidget* exposure_;
};

}  // namespace tarn::app
