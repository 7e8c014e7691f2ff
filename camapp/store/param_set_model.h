#pragma once
#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include "store/param_set_list.h"

namespace tarn::app {

// The named sets as the list that the set box shows, "&Delete Setting"
// removes from and "Save a Name" adds to: one row per set, sorted by name
// without regard to case (equal names in file order). Every change is
// written to "Param" at once.
class ParamSetModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ParamSetModel(QString paramFile, QObject* parent = nullptr);

    ParamSetList& list() { return list_; }
    const ParamSetList& list() const { return list_; }

    // Reads "Param" (ParamSetList::load) and shows what it holds.
    ParamSetList::LoadResult load();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QString nameAt(int row) const;
    // Exact, case-sensitive; -1 if none.
    int rowOf(const QString& name) const;

    // Adds a set (after removing the last one of that name when replace is
    // set) and saves. Returns 0 or the file-error cause of the save; the set
    // stays added either way, as the user sees it.
    int add(SettingParam set, bool replace);
    // Removes the last set named as the row and saves. On a failed save
    // the set stays (list, box and file agree); returns the cause.
    int removeRowAndSave(int row);
    void clear();

private:
    // Where a new name goes: after every name that sorts before or equal.
    int insertPosition(const QString& name) const;
    void removeName(const QString& name);

    ParamSetList list_;
    QStringList rows_;
};

}  // namespace tarn::app
