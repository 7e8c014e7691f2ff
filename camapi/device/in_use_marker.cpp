#include "in_use_marker.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace tarn::device {

namespace {

// Abstract namespace: leading zero byte, no file, gone with the last fd.
socklen_t abstractAddress(const std::string& name, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::min(name.size(), sizeof(addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, name.data(), len);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
}

// Binds a fresh socket to the abstract name and listens on it (so that
// others can probe the mark without taking it); returns the fd, -1 when
// busy, -2 when no socket could be made.
int bindName(const std::string& name) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    sockaddr_un addr;
    const socklen_t addrLen = abstractAddress(name, addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) == 0) {
        if (::listen(fd, 1) == 0) return fd;
        ::close(fd);
        return -2;
    }
    const int err = errno;
    ::close(fd);
    return err == EADDRINUSE ? -1 : -2;
}

}  // namespace

std::string InUseMarker::name(const std::string& scope, int slot) {
    char base[32];
    std::snprintf(base, sizeof base, "QN CAMERA_%02d", slot);
    if (scope.empty()) return base;
    // Long folder names would not fit a socket name: a hash keeps scopes apart.
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(scope));
    return std::string(base) + "@" + hash;
}

InUseMarker::Result InUseMarker::acquire(const std::string& scope, int slot, std::unique_ptr<InUseMarker>& out) {
    out.reset();
    const int fd = bindName(name(scope, slot));
    if (fd == -1) return Result::Busy;
    if (fd < 0) return Result::Unavailable;
    out = std::make_unique<InUseMarker>(Key{}, fd);
    return Result::Taken;
}

bool InUseMarker::isHeld(const std::string& scope, int slot) {
    // A connection attempt, not a bind: taking the name even for a moment
    // would make another process's open fail at that instant.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_un addr;
    const socklen_t addrLen = abstractAddress(name(scope, slot), addr);
    const bool held = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) == 0 || errno == EAGAIN;
    ::close(fd);
    return held;
}

InUseMarker::~InUseMarker() { ::close(fd_); }

}  // namespace tarn::device
