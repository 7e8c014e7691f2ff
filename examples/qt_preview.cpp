// The live preview hosted in a Qt window: the SDK's preview widget becomes a
// child of the window's central widget and follows its size.
//
//   qt_preview        (camera on USB, or the simulator named by QN_CAMERA_DIR)
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "qn_usb2.h"

namespace {

class PreviewWindow : public QMainWindow {
public:
    explicit PreviewWindow(CameraHandle camera) : camera_(camera) {
        auto* view = new QWidget(this);
        setCentralWidget(view);
        resize(1024 + 40, 768 + 60);
        setWindowTitle("Camera preview");
        // The preview is a child of `view`; size -1 means the frame size.
        if (QN_Usb2Start(camera_, "preview", 0x50000000, 0, 0, -1, -1, view, 0, 0, 0) != QN_STATUS_OK)
            QMessageBox::warning(this, "Preview", "The preview could not be started.");
        auto* rate = new QLabel(this);
        statusBar()->addWidget(rate);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, rate] {
            float fps = 0;
            QN_Usb2GetFrameRate(camera_, &fps);
            rate->setText(QString("%1 frames/s").arg(double(fps), 0, 'f', 1));
        });
        timer->start(1000);
    }
    ~PreviewWindow() override { QN_Usb2Stop(camera_); }  // on the thread that started it

private:
    CameraHandle camera_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CapInfo cap{};
    cap.Width = 2048;
    cap.Height = 1536;
    cap.Exposure = 500;
    cap.Gain[0] = 35;  // red, green, blue
    cap.Gain[1] = 25;
    cap.Gain[2] = 50;
    cap.Control = 0x18;  // decimation 2: 1024 x 768
    CameraHandle camera = nullptr;
    if (QN_Usb2Init("qt example", nullptr, &cap, &camera) != QN_STATUS_OK) {
        QMessageBox::critical(nullptr, "Camera", "Can not open USB camera!");
        if (camera) QN_Usb2Uninit(&camera);
        return 1;
    }
    int result;
    {
        PreviewWindow window(camera);
        window.show();
        result = app.exec();
    }
    QN_Usb2Uninit(&camera);
    return result;
}
