#pragma once
#include <QDialog>

namespace tarn::app {

struct FrameSettings;
class SwatchStripWidget;

// "Select White Point": the target colour of the automatic white balance
// and the target brightness of the automatic exposure, picked from two
// strips of swatches. Nothing changes until "OK".
class WhitePointDialog : public QDialog {
    Q_OBJECT
public:
    // Where the strips lie in the dialog, in pixels.
    static constexpr int kLeft = 10;
    static constexpr int kCellWidth = 31;
    static constexpr int kTemperatureTop = 20;
    static constexpr int kExposureTop = 90;
    static constexpr int kCellHeight = 20;

    explicit WhitePointDialog(FrameSettings& s, QWidget* parent = nullptr);

    SwatchStripWidget* temperatureStrip() const { return temperature_; }
    SwatchStripWidget* exposureStrip() const { return exposure_; }

    // Stores the chosen targets, then closes.
    void accept() override;

private:
    FrameSettings& s_;
    SwatchStripWidget* temperature_;
    SwatchStripWidget* exposure_;
};

}  // namespace tarn::app
