#pragma once
#include <QWidget>

#include <array>

#include "settings/gain_link.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;

namespace tarn::app {

class CameraSession;

// The control panel's "Gain" tab: red, green and blue gain, exposure and
// "Global". Every slider notification, dragging and keys included, sets the
// session's gains or exposure; the sliders follow the session's values
// when anything else changes them (a white balance, a preset).
class GainPage : public QWidget {
    Q_OBJECT
public:
    // camera outlives the page.
    explicit GainPage(CameraSession& camera, QWidget* parent = nullptr);

    QSlider* gainSlider(GainLink::Colour c) const { return gain_[c]; }
    QLabel* gainLabel(GainLink::Colour c) const { return gainLabel_[c]; }
    QSlider* exposureSlider() const { return exposure_; }
    QLabel* exposureLabel() const { return exposureLabel_; }
    QCheckBox* globalBox() const { return global_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void gainMoved(GainLink::Colour c, int position);
    void exposureMoved(int position);
    void follow();

    CameraSession& camera_;
    GainLink link_;
    std::array<QSlider*, 3> gain_{};
    std::array<QLabel*, 3> gainLabel_{};
    QSlider* exposure_;
    QLabel* exposureLabel_;
    QCheckBox* global_;
    QGridLayout* exposureGrid_ = nullptr;
};

}  // namespace tarn::app
