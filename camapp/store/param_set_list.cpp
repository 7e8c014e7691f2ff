/*
 * Keeps the named parameter sets in memory and moves them to and from the Param file through
 * ParamArchive. load() resets all state, then fills the list, reports the file missing, or
 * protects a file it cannot use: it renames the file aside, or, when renaming fails or the file
 * cannot be opened, marks it so save() refuses to replace it. save() encodes the whole list into a
 * ".saving" temporary, syncs it and renames it over the target, returning a cause number from
 * causeOf() on failure. loadMessage() turns the recorded state into user text.
 */
#include "store/param_set_list.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "store/param_archive.h"

namespace tarn::app {

namespace {

// The platform's file-exception causes.
int causeOf(int err) {
    // Groups errno values into the cause numbers that the write-error message reports; any errno
    // not listed gives 1.
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
            return 5;
        case EISDIR:
            return 6;
        case ENOSPC:
        case EDQUOT:
            return 13;
        case EIO:
            return 10;
        case ETXTBSY:
            return 11;
        default:
            return 1;
    }
}

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    // write() may accept fewer bytes than asked, so the loop advances by n until all is written
    // and retries after EINTR.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

ParamSetList::ParamSetList(QString path) : path_(std::move(path)) {}

QStringList ParamSetList::names() const {
    QStringList out;
    for (const auto& s : sets_) out << s.name();
    return out;
}

ParamSetList::LoadResult ParamSetList::load() {
    sets_.clear();
    keptAside_.clear();
    loadError_.clear();
    protectDamaged_ = false;
    const QFileInfo info(path_);
    // A dangling symlink is not reported as existing but is still a symlink, so it takes the
    // unopenable path instead of counting as missing.
    if (!info.exists() && !info.isSymLink()) return LoadResult::Missing;
    QFile f(path_);
    // A file that is there but cannot be read (permissions, a folder) may
    // still hold the user's sets: it is left alone and never saved over.
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
        loadError_ = info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("it cannot be opened");
        protectDamaged_ = true;
        keptAside_ = path_;
        return LoadResult::Unopenable;
    }
    // A settings file of more than 64 MiB is not ours; refuse it unread.
    constexpr qint64 kMaxSize = qint64{64} << 20;
    QByteArray data;
    // An oversized file is not read; it falls through to the rename path with "the file cannot be
    // read".
    bool readOk = f.size() <= kMaxSize;
    if (readOk) {
        data = f.readAll();
        readOk = f.error() == QFileDevice::NoError;
    }
    f.close();
    if (readOk) {
        // On failure decode() writes its reason into loadError_, which loadMessage() then shows.
        auto sets = ParamArchive::decode(data, &loadError_);
        if (sets) {
            sets_ = std::move(*sets);
            return LoadResult::Loaded;
        }
    } else {
        loadError_ = QStringLiteral("the file cannot be read");
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path_ + QStringLiteral(".unreadable-") + stamp;
    // The counter starts at 2, so a second damaged file within the same second gets a "-2" name.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path_ + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(path_, aside)) {
        keptAside_ = aside;
    } else {
        // The damaged file stays at path_, and protectDamaged_ makes every later save() return 5
        // rather than replace it.
        protectDamaged_ = true;
        keptAside_ = path_;
    }
    // Both the renamed and the protected outcome report KeptAside; loadMessage() tells them apart
    // through protectDamaged_.
    return LoadResult::KeptAside;
}

QString ParamSetList::loadMessage() const {
    if (keptAside_.isEmpty()) return {};
    return protectDamaged_
               ? QCoreApplication::translate("ParamSetList",
                                             "The named settings in %1 cannot be read (%2). The file is left "
                                             "as it is and no setting will be saved over it.")
                     .arg(QDir::toNativeSeparators(path_), loadError_)
               : QCoreApplication::translate("ParamSetList",
                                             "The named settings in %1 cannot be read (%2). The file was kept "
                                             "as %3 and a new, empty list was started.")
                     .arg(QDir::toNativeSeparators(path_), loadError_, QDir::toNativeSeparators(keptAside_));
}

bool ParamSetList::removeLast(const QString& name) {
    for (auto it = sets_.rbegin(); it != sets_.rend(); ++it) {
        if (it->name() == name) {
            // std::next(it).base() gives the forward iterator for the element it points at.
            sets_.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

int ParamSetList::save() {
    // While a damaged file must be kept, saving is refused with cause 5.
    if (protectDamaged_) return 5;
    const QByteArray data = ParamArchive::encode(sets_);
    const QByteArray target = QFile::encodeName(path_);
    const QByteArray temp = target + ".saving";
    // The data goes to a sibling temporary, so the previous file stays whole until the rename
    // replaces it.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return causeOf(errno);
    int cause = 0;
    // The sync comes before the rename, so the replaced file already holds the data; cause keeps
    // the first error, and a close failure counts only when nothing failed before it.
    if (!writeAll(fd, data) || ::fsync(fd) != 0) cause = causeOf(errno);
    if (::close(fd) != 0 && cause == 0) cause = causeOf(errno);
    if (cause == 0 && ::rename(temp.constData(), target.constData()) != 0) cause = causeOf(errno);
    // Any failure deletes the temporary, so no partial ".saving" file is left behind.
    if (cause != 0) ::unlink(temp.constData());
    return cause;
}

QString ParamSetList::writeErrorText(int cause) {
    return QCoreApplication::translate("ParamSetList", "Error writing file.code:%1").arg(cause);
}

}  // namespace tarn::app
