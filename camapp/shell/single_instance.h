#pragma once
#include <QString>

#include <memory>

class QLockFile;

namespace tarn::app {

// Marks the running instance with a lock file in the runtime folder; the
// lock dies with its process, so a crash never blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another instance holds the lock.
    bool acquire();
    void release();
    const QString& path() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace tarn::app
