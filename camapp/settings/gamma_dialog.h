#pragma once
#include <QDialog>

#include <functional>

class QLabel;
class QSlider;

namespace tarn::app {

struct FrameSettings;

// "Gamma": a slider from 2.00 down to 0.00 applied to the live picture as
// it moves. "OK" turns gamma-value mode on; "Cancel", Esc and the close box
// put back the gamma value and the table mode that were in force before.
class GammaDialog : public QDialog {
    Q_OBJECT
public:
    // sendGamma(g): the library's gamma from g, processing on.
    // applyTable(): the built-in table with the table mode now in force.
    GammaDialog(FrameSettings& s, std::function<void(float)> sendGamma, std::function<void()> applyTable,
                QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return label_; }

    void accept() override;
    void reject() override;

private:
    void moved(int position);

    FrameSettings& s_;
    std::function<void(float)> sendGamma_;
    std::function<void()> applyTable_;
    bool savedValueOn_;
    bool savedTableOn_;
    float savedGamma_;
    QSlider* slider_;
    QLabel* label_;
};

}  // namespace tarn::app
