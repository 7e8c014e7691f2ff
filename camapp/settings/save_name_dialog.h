#pragma once
#include <QDialog>

#include <array>
#include <functional>

#include "qn_usb2.h"

class QComboBox;
class QLineEdit;

namespace tarn::app {

class ParamSetModel;

// "Save a Name": records the capture state in force as a new named set.
// Only the name can be typed; the values are shown for reference.
class SaveNameDialog : public QDialog {
    Q_OBJECT
public:
    enum Value : int { RedGain, GreenGain, BlueGain, Exposure, XOffset, YOffset, Width, Height, PreviewW, PreviewH };
    using Values = std::array<long long, 10>;

    static Values valuesFrom(const CapInfo& cap, int32_t previewW, int32_t previewH);

    // The named sets are shared with the set box; a given box shows the new
    // set selected. Both outlive the dialog.
    SaveNameDialog(const Values& values, ParamSetModel& sets, QComboBox* userSetBox = nullptr,
                   QWidget* parent = nullptr);

    // Replaces the "Name Exist" question (true = overwrite).
    void setOverwriteQuestion(std::function<bool()> ask) { askOverwrite_ = std::move(ask); }
    QLineEdit* nameEdit() const { return name_; }

    // "OK": checks, saves, and closes only when the set is on disk.
    void accept() override;

private:
    bool checkRanges();

    Values values_;
    ParamSetModel& sets_;
    QComboBox* box_;
    QLineEdit* name_;
    std::array<QLineEdit*, 10> edits_{};
    std::function<bool()> askOverwrite_;
};

}  // namespace tarn::app
