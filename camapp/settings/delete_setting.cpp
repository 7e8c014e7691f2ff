/*
 * Deletes the set chosen in the combo box once a yes/no question is answered yes, and shows the
 * list's error text when saving fails. A missing box, no selection, an empty list, a declined
 * question or a non-zero save cause each return false and leave the box as it was.
 */
#include "settings/delete_setting.h"

#include <QComboBox>
#include <QCoreApplication>

#include "shell/message_sink.h"
#include "shell/string_table.h"
#include "store/param_set_model.h"

namespace tarn::app {

bool DeleteSetting::run(ParamSetModel& sets, QComboBox* box, QWidget* parent) {
    if (!box) return false;
    const int row = box->currentIndex();
    if (row < 0) return false;
    const QString name = sets.nameAt(row);
    if (sets.list().sets().empty()) return false;
    if (!MessageSink::current().askYesNo(parent, StringTable::text(StringTable::DeleteSetting) + name)) return false;
    if (const int cause = sets.removeRowAndSave(row); cause != 0) {
        MessageSink::current().inform(parent, ParamSetList::writeErrorText(cause),
                                      QCoreApplication::translate("ParamSetList", "Error"));
        return false;
    }
    box->setCurrentIndex(-1);
    return true;
}

}  // namespace tarn::app
