#pragma once
#include <QWidget>

#include <array>
#include <functional>

#include "qn_usb2.h"
#include "settings/gain_link.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;

namespace tarn::app {

// The control panel's "Gain" tab: red, green and blue gain, exposure and
// "Global". Every slider notification, dragging and keys included, writes
// the record and pushes it.
class GainPage : public QWidget {
    Q_OBJECT
public:
    // cap and push outlive the page; push sends the record to the camera.
    GainPage(CapInfo& cap, std::function<void()> push, QWidget* parent = nullptr);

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

    CapInfo& cap_;
    std::function<void()> push_;
    GainLink link_;
    std::array<QSlider*, 3> gain_{};
    std::array<QLabel*, 3> gainLabel_{};
    QSlider* exposure_;
    QLabel* exposureLabel_;
    QCheckBox* global_;
    QGridLayout* exposureGrid_ = nullptr;
};

}  // namespace tarn::app
