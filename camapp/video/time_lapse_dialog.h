#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace tarn::app {

// "Time-Lapse": the interval, the number of shots or the duration, the
// folder, the name and the format (picture files or one video file).
class TimeLapseDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr double kMinInterval = 0.01, kMaxInterval = 86400;
    static constexpr int64_t kMaxShots = 1000000;
    // The choices of the format list, in its order.
    static constexpr const char* kExtensions[] = {".bmp", ".png", ".tif", ".avi", ".mkv", ".mp4"};

    struct Values {
        double interval = 10;  // seconds
        bool byDuration = false;
        int64_t count = 10;
        double duration = 600;  // seconds
        QString folder;
        QString name = QStringLiteral("TimeLapse");
        int format = 1;  // index into kExtensions
    };

    explicit TimeLapseDialog(const Values& values, QWidget* parent = nullptr);
    const Values& values() const { return v_; }
    // Shots in the series: the count, or one at the start and one per
    // interval that fits into the duration.
    static int64_t shots(const Values& v);
    // folder/name.ext: the video file, or the pattern of the pictures
    // (name0001.ext ...).
    static QString path(const Values& v);

    // The folder picker; default: the system's folder dialog.
    void setFolderPicker(std::function<QString(QWidget*)> picker) { pickFolder_ = std::move(picker); }

    void accept() override;

private:
    // Takes the values from the controls; false after a message naming the
    // first one that is wrong.
    bool takeValues();

    Values v_;
    QLineEdit* interval_;
    QRadioButton* byCount_;
    QRadioButton* byDuration_;
    QLineEdit* count_;
    QLineEdit* duration_;
    QLineEdit* folder_;
    QLineEdit* name_;
    QComboBox* format_;
    std::function<QString(QWidget*)> pickFolder_;
};

}  // namespace tarn::app
