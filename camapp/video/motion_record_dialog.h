#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace tarn::app {

// "Record on Motion": the seconds kept before motion and recorded after
// it, the video file, and whether each event gets its own numbered file or
// all go into one. Shows the memory the frames kept before motion take at
// the current frame size and rate, and refuses more than a quarter of the
// machine's memory.
class MotionRecordDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr double kMaxSeconds = 3600;

    struct Values {
        double pre = 2, post = 2;  // seconds
        QString path;
        bool appendToOne = false;
    };

    // width x height: the frames recorded; rate: live frames per second.
    MotionRecordDialog(const Values& values, uint32_t width, uint32_t height, uint32_t rate, QWidget* parent = nullptr);
    const Values& values() const { return v_; }

    // The save dialog of "Browse..."; default: the system's.
    void setFileChooser(std::function<QString(QWidget*)> chooser) { choose_ = std::move(chooser); }

    void accept() override;

private:
    // The memory line for the time before motion in the field; false when
    // the field holds no valid time.
    bool showMemory();

    Values v_;
    uint32_t width_, height_, rate_;
    QLineEdit* pre_;
    QLineEdit* post_;
    QLineEdit* file_;
    QRadioButton* eachEvent_;
    QRadioButton* appendToOne_;
    QLabel* memory_;
    std::function<QString(QWidget*)> choose_;
};

}  // namespace tarn::app
