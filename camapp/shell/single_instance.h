#pragma once
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace tarn::app {

// Marks the running instance with a lock file in the runtime folder; the
// lock dies with its process, so a crash never blocks the next start. The
// running instance also listens on a local socket beside the lock, so a
// second start can ask it to come to the front before ending.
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

    // The lock holder: `show` runs (on this thread) whenever a later start
    // asks. False when the socket cannot be made (the lock still holds).
    bool listen(std::function<void()> show);
    // A later start: asks the holder to show itself. False when none answers.
    bool askRunningToShow() const;

private:
    QString path_;
    QString socket_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace tarn::app
