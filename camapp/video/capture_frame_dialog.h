#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarn::app {

// "Capture Frame ": how many frames "&Frames" takes, and whether they go
// straight into BMP files (folder + name + index + ".bmp").
class CaptureFrameDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinCount = 1, kMaxCount = 100, kMaxName = 20;

    struct Values {
        int count = 4;
        bool saveToDisk = false;
        QString folder;
        QString fileName = QStringLiteral("Capture");
    };

    explicit CaptureFrameDialog(const Values& values, QWidget* parent = nullptr);
    const Values& values() const { return v_; }

    // The folder picker ("Choose Path"); returns the chosen folder or an
    // empty text. Default: the system's folder dialog titled "Select folder".
    void setFolderPicker(std::function<QString(QWidget*)> picker) { pickFolder_ = std::move(picker); }

    void accept() override;

private:
    // Takes the values from the controls; false after a message when one is
    // out of range.
    bool takeValues();
    void choosePath();

    Values v_;
    QLineEdit* count_;
    QCheckBox* save_;
    QPushButton* choose_;
    QLabel* folder_;  // the chosen folder, as the user sees it
    QLineEdit* name_;
    std::function<QString(QWidget*)> pickFolder_;
};

}  // namespace tarn::app
