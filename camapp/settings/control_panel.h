#pragma once
#include <QDialog>

#include <functional>

class QPushButton;
class QTabWidget;

namespace tarn::app {

class CameraSession;
class GainPage;
class PositionPage;

// "ControlPanel": the gain and position tabs, "Save Param" at the bottom
// left and "OK" at the bottom right. Changes take effect as the sliders
// move and stay whichever way the panel is closed.
class ControlPanel : public QDialog {
    Q_OBJECT
public:
    // The pages act on camera; saveParam runs "Save a Name" over the panel.
    ControlPanel(CameraSession& camera, std::function<void(QWidget*)> saveParam, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    GainPage* gainPage() const { return gain_; }
    PositionPage* positionPage() const { return position_; }
    QPushButton* saveParamButton() const { return save_; }
    QPushButton* okButton() const { return ok_; }

private:
    QTabWidget* tabs_;
    GainPage* gain_;
    PositionPage* position_;
    QPushButton* save_;
    QPushButton* ok_;
};

}  // namespace tarn::app
