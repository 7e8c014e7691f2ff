#pragma once

class QComboBox;
class QWidget;

namespace tarn::app {

class ParamSetModel;

// "&Delete Setting" on the entry selected in the set box: asks, removes the
// last set of that name and saves. Afterwards nothing is selected, since no
// other set was applied. True if a set was removed.
class DeleteSetting {
public:
    static bool run(ParamSetModel& sets, QComboBox* userSetBox, QWidget* parent);
};

}  // namespace tarn::app
