#pragma once
#include <QDialog>

class QLineEdit;

namespace tarn::app {

// "Filter": how many frames "F&ilter Frame" averages.
class FilterFrameDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinCount = 1, kMaxCount = 10;

    explicit FilterFrameDialog(int count = 4, QWidget* parent = nullptr);
    int count() const { return count_; }
    void accept() override;

private:
    int count_;
    QLineEdit* edit_;
};

}  // namespace tarn::app
