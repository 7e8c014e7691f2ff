/*
 * Connects to the camera simulator over Unix stream sockets in one folder, and watches that folder
 * for sockets that appear or go. openSlot builds the socket path from the slot number and connects
 * to it. It hands the descriptor to a SimDevice, along with an attachment string made from the
 * socket file's inode and change time. changeNotifier pairs an inotify watch on the folder with an
 * eventfd, and the notifier's wait polls both, so an interrupt() from another thread ends a wait
 * by writing the eventfd.
 */
#include "sim_transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "sim_device.h"

namespace tarn::device {

namespace {

class FolderNotifier final : public ChangeNotifier {
public:
    FolderNotifier(int inotifyFd, int wakeFd) : inotify_(inotifyFd), wake_(wakeFd) {}
    ~FolderNotifier() override {
        ::close(inotify_);
        ::close(wake_);
    }
    FolderNotifier(const FolderNotifier&) = delete;
    FolderNotifier& operator=(const FolderNotifier&) = delete;

    bool wait(std::chrono::milliseconds timeout) override {
        // Index 0 is the folder watch and index 1 is the wake eventfd. A wake wins over folder
        // events that arrive in the same poll; those events stay queued and end the next wait at
        // once.
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // A time-out (0) and a poll error (negative, for example EINTR) are both reported as no
        // change.
        if (::poll(fds, 2, int(timeout.count())) <= 0) return false;
        if (fds[1].revents & POLLIN) {
            uint64_t n = 0;
            // Reading resets the eventfd counter to zero, so several interrupt() calls made before
            // one wait end only that one wait.
            [[maybe_unused]] auto r = ::read(wake_, &n, sizeof n);
            return false;
        }
        return drain();
    }

    void interrupt() override {
        const uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(wake_, &one, sizeof one);
    }

private:
    // Any entry of the folder counts: a rescan of eight slots is cheap.
    bool drain() {
        alignas(inotify_event) char buf[4096];
        bool any = false;
        while (::read(inotify_, buf, sizeof buf) > 0) any = true;
        return any;
    }

    int inotify_;
    int wake_;
};

}  // namespace

SimTransport::SimTransport(std::string dir) : dir_(std::move(dir)) {
    char resolved[PATH_MAX];
    // When realpath fails, for example because the folder does not exist yet, the folder as given
    // becomes the scope. Two spellings of the same folder then give different scopes.
    scope_ = ::realpath(dir_.c_str(), resolved) ? std::string(resolved) : dir_;
}

std::unique_ptr<ChangeNotifier> SimTransport::changeNotifier() {
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0) return nullptr;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The watch reports only entries created, deleted or moved in or out, and the folder itself
    // being deleted or moved. IN_ONLYDIR makes adding the watch fail when dir_ is not a directory,
    // and on any failure both descriptors are closed.
    if (wake < 0 || ::inotify_add_watch(in, dir_.c_str(),
                                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                            IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        ::close(in);
        if (wake >= 0) ::close(wake);
        return nullptr;
    }
    return std::make_unique<FolderNotifier>(in, wake);
}

std::unique_ptr<TransportDevice> SimTransport::openSlot(int slot) {
    if (slot < 0 || slot >= kMaxSlots) return nullptr;
    const std::string path = dir_ + "/" + simproto::slotSocketName(slot);
    sockaddr_un addr{};
    // sun_path must hold the path and its terminating NUL, so a path as long as sun_path is
    // refused.
    if (path.size() >= sizeof(addr.sun_path)) return nullptr;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The socket file that was connected to: a replug binds a new one.
    struct stat st {};
    std::string attachment;
    // When stat fails the attachment stays empty, and replugs cannot then be told apart. For
    // example, inode 1234 with change time 10 s and 500 ns gives "1234:10.500".
    if (::stat(path.c_str(), &st) == 0)
        attachment = std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
                     std::to_string(st.st_ctim.tv_nsec);
    return std::make_unique<SimDevice>(fd, std::move(attachment));
}

}  // namespace tarn::device
