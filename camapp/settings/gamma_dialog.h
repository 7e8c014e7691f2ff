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
    // What the dialog does to the live picture (the camera session's gamma setters).
    struct Actions {
        // The live gamma from g while the dialog is open, table mode off.
        std::function<void(float g)> preview;
        // "OK": gamma-value mode on at g.
        std::function<void(float g)> keep;
        // Cancelled: the value and modes in force when the dialog opened.
        std::function<void(float value, bool valueOn, bool tableOn)> restore;
    };
    // Opens at start's gamma value and shows it at once.
    GammaDialog(const FrameSettings& start, Actions actions, QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return label_; }

    void accept() override;
    void reject() override;

private:
    void moved(int position);

    Actions actions_;
    bool savedValueOn_;
    bool savedTableOn_;
    float savedGamma_;
    float gamma_;
    QSlider* slider_;
    QLabel* label_;
};

}  // namespace tarn::app
