/*
 * Presents the sets of a ParamSetList as a list model of names. rows_ holds the same names as
 * list_, ordered without regard to case, with equal names in insertion order. Every change updates
 * list_ first, then rows_ inside the matching begin/end notifications; add() and
 * removeRowAndSave() write the file straight away.
 */
#include "store/param_set_model.h"

namespace tarn::app {

ParamSetModel::ParamSetModel(QString paramFile, QObject* parent)
    : QAbstractListModel(parent), list_(std::move(paramFile)) {}

ParamSetList::LoadResult ParamSetModel::load() {
    beginResetModel();
    const ParamSetList::LoadResult r = list_.load();
    rows_.clear();
    // Inserting each name after all names that compare less or equal keeps equal names in file
    // order: "b", "A", "a" gives A, a, b.
    for (const auto& set : list_.sets()) rows_.insert(insertPosition(set.name()), set.name());
    endResetModel();
    return r;
}

int ParamSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ParamSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return rows_[index.row()];
    return {};
}

QString ParamSetModel::nameAt(int row) const { return row >= 0 && row < rows_.size() ? rows_[row] : QString(); }

int ParamSetModel::rowOf(const QString& name) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i] == name) return i;
    return -1;
}

int ParamSetModel::insertPosition(const QString& name) const {
    int pos = 0;
    while (pos < rows_.size() && QString::compare(rows_[pos], name, Qt::CaseInsensitive) <= 0) ++pos;
    return pos;
}

void ParamSetModel::removeName(const QString& name) {
    if (!list_.removeLast(name)) return;
    const int row = rowOf(name);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
}

int ParamSetModel::add(SettingParam set, bool replace) {
    const QString name = set.name();
    if (replace) removeName(name);
    list_.append(std::move(set));
    const int pos = insertPosition(name);
    beginInsertRows({}, pos, pos);
    rows_.insert(pos, name);
    endInsertRows();
    return list_.save();
}

int ParamSetModel::removeRowAndSave(int row) {
    const QString name = nameAt(row);
    // nameAt() returns an empty name for rows out of range; the range test still lets a real row
    // whose name is empty be removed.
    if (name.isEmpty() && (row < 0 || row >= rows_.size())) return 0;
    // The sets are copied first so that a failed save can restore list_ exactly, keeping the list,
    // the rows and the file in agreement.
    const std::vector<SettingParam> before = list_.sets();
    if (!list_.removeLast(name)) return 0;
    if (const int cause = list_.save(); cause != 0) {
        list_.clear();
        for (const auto& s : before) list_.append(s);
        return cause;
    }
    // The row is removed only after the save has succeeded.
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
    return 0;
}

void ParamSetModel::clear() {
    beginResetModel();
    list_.clear();
    rows_.clear();
    endResetModel();
}

}  // namespace tarn::app
