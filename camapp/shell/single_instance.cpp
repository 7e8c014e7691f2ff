#include "shell/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace tarn::app {

SingleInstance::SingleInstance(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    path_ = QDir(dir).filePath(name + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire() {
    if (lock_) return true;
    auto lock = std::make_unique<QLockFile>(path_);
    lock->setStaleLockTime(0);  // only a dead owner's lock is taken over
    if (!lock->tryLock(0)) return false;
    lock_ = std::move(lock);
    return true;
}

void SingleInstance::release() { lock_.reset(); }

}  // namespace tarn::app
