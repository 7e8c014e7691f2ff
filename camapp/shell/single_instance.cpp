/*
 * Keeps one instance running: the constructor names a lock file and a socket in the runtime folder
 * (the temp folder when there is none), and acquire takes the lock. listen works only after
 * acquire and serves the socket, so askRunningToShow from a later start triggers the show
 * callback. release drops the server, then the lock.
 */
#include "shell/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace tarn::app {

namespace {
constexpr char kShow[] = "show\n";
constexpr int kWaitMs = 2000;
}  // namespace

SingleInstance::SingleInstance(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    path_ = QDir(dir).filePath(name + QStringLiteral(".lock"));
    socket_ = QDir(dir).filePath(name + QStringLiteral(".socket"));
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire() {
    if (lock_) return true;
    auto lock = std::make_unique<QLockFile>(path_);
    lock->setStaleLockTime(0);  // only a dead owner's lock is taken over
    // A zero timeout returns at once instead of waiting for the holder.
    if (!lock->tryLock(0)) return false;
    lock_ = std::move(lock);
    return true;
}

void SingleInstance::release() {
    // Both resets do nothing when already empty, so release may run twice (once more from the
    // destructor).
    server_.reset();
    lock_.reset();
}

bool SingleInstance::listen(std::function<void()> show) {
    if (!lock_) return false;
    auto server = std::make_unique<QLocalServer>();
    // UserAccessOption limits connections to the same user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket file left here belongs to a dead holder.
    QLocalServer::removeServer(socket_);
    if (!server->listen(socket_)) return false;
    QLocalServer* s = server.get();
    QObject::connect(s, &QLocalServer::newConnection, s, [s, show = std::move(show)] {
        while (QLocalSocket* peer = s->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, show] {
                // Any read containing the show line runs the callback; the peer is disconnected
                // after its first read either way and deleted once disconnected.
                if (peer->readAll().contains(kShow)) show();
                peer->disconnectFromServer();
            });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    server_ = std::move(server);
    return true;
}

bool SingleInstance::askRunningToShow() const {
    QLocalSocket peer;
    peer.connectToServer(socket_);
    // Each wait is bounded by 2000 ms, so a holder that does not answer delays the later start by
    // at most a few seconds; false also when nothing listens.
    if (!peer.waitForConnected(kWaitMs)) return false;
    peer.write(kShow);
    const bool sent = peer.waitForBytesWritten(kWaitMs);
    peer.disconnectFromServer();
    return sent;
}

}  // namespace tarn::app
