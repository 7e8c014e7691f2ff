#pragma once
#include <QWidget>

class QGridLayout;
class QLabel;
class QSlider;

namespace tarn::app {

class CameraSession;

// The control panel's "Position" tab: X and Y offset of the capture
// window, and its size for reference (disabled). It reads the session's
// window when first shown and follows the offsets in force afterwards.
class PositionPage : public QWidget {
    Q_OBJECT
public:
    explicit PositionPage(CameraSession& camera, QWidget* parent = nullptr);

    QSlider* xSlider() const { return x_; }
    QSlider* ySlider() const { return y_; }
    QLabel* xLabel() const { return xLabel_; }
    QLabel* yLabel() const { return yLabel_; }
    QSlider* widthSlider() const { return width_; }
    QSlider* heightSlider() const { return height_; }
    QSlider* sizeSlider() const { return size_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    bool initialised() const { return initialised_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initialise();
    void follow();

    CameraSession& camera_;
    QSlider* x_;
    QSlider* y_;
    QLabel* xLabel_;
    QLabel* yLabel_;
    QSlider* width_;
    QSlider* height_;
    QSlider* size_;
    QLabel* sizeLabel_;
    QGridLayout* offsetGrid_ = nullptr;
    QGridLayout* sizeGrid_ = nullptr;
    bool initialised_ = false;
};

}  // namespace tarn::app
