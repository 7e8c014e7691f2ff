#include "sim_transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "sim_device.h"

namespace tarn::device {

SimTransport::SimTransport(std::string dir) : dir_(std::move(dir)) {
    char resolved[PATH_MAX];
    scope_ = ::realpath(dir_.c_str(), resolved) ? std::string(resolved) : dir_;
}

std::unique_ptr<TransportDevice> SimTransport::openSlot(int slot) {
    if (slot < 0 || slot >= kMaxSlots) return nullptr;
    const std::string path = dir_ + "/" + simproto::slotSocketName(slot);
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return nullptr;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SimDevice>(fd);
}

}  // namespace tarn::device
