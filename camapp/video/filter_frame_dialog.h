#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace tarn::app {

// "Filter": how many frames "F&ilter Frame" averages, and whether the
// average is also kept at 16 bits per channel in a TIFF file.
class FilterFrameDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinCount = 1, kMaxCount = 10;

    explicit FilterFrameDialog(int count = 4, QWidget* parent = nullptr, bool keep16 = false);
    int count() const { return count_; }
    bool keep16() const { return keep16_; }
    void accept() override;

private:
    int count_;
    bool keep16_;
    QLineEdit* edit_;
    QCheckBox* keep16Box_;
};

}  // namespace tarn::app
