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

// Binds a fresh socket to the abstract name; returns the fd, -1 when busy,
// -2 when no socket could be made.
int bindName(const std::string& name) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Abstract namespace: leading zero byte, no file, gone with the last fd.
    const std::size_t len = std::min(name.size(), sizeof(addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, name.data(), len);
    const auto addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) == 0) return fd;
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
    const int fd = bindName(name(scope, slot));
    if (fd >= 0) ::close(fd);
    return fd == -1;
}

InUseMarker::~InUseMarker() { ::close(fd_); }

}  // namespace tarn::device
