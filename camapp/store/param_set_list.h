#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "store/setting_param.h"

namespace tarn::app {

// The named parameter sets of the "Param" file, in file order.
class ParamSetList {
public:
    enum class LoadResult { Loaded, Missing, KeptAside, Unopenable };

    explicit ParamSetList(QString path);

    const QString& path() const { return path_; }
    const std::vector<SettingParam>& sets() const { return sets_; }
    QStringList names() const;

    // Reads the file. A missing file gives an empty list. A file that opens
    // but does not hold a readable archive is renamed out of the way
    // (keptAsidePath()), so the next save cannot overwrite the user's sets;
    // one that exists but cannot be opened (or a folder) stays where it is
    // and save() refuses to replace it. Both tell the user (loadMessage()).
    LoadResult load();
    // After KeptAside: the text that tells the user, once, what became of
    // the file. Empty otherwise.
    QString loadMessage() const;
    const QString& keptAsidePath() const { return keptAside_; }
    const QString& loadError() const { return loadError_; }

    void append(SettingParam set) { sets_.push_back(std::move(set)); }
    // Removes the last set of that name (exact, case-sensitive); false if none.
    bool removeLast(const QString& name);
    void clear() { sets_.clear(); }

    // Writes the whole list through a temporary file and a rename, so a failed
    // write leaves the previous file whole. Returns 0 or a file-error cause
    // for "Error writing file.code:%d" (5 access denied, 3 bad path, 13 disk
    // full, ...).
    int save();

    static QString writeErrorText(int cause);

private:
    QString path_;
    std::vector<SettingParam> sets_;
    QString keptAside_;
    QString loadError_;
    // The damaged file could not be moved: saving would destroy it.
    bool protectDamaged_ = false;
};

}  // namespace tarn::app
