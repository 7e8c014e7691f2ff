/*
 * Serves each configured slot on its own Unix socket. plugIn binds a listener and starts an accept
 * thread, and acceptLoop wraps each accepted socket in a Connection tied to the slot's SlotState.
 * plugOut stops that thread, removes the socket, and stops and joins every connection. plugMutex
 * serialises plugging per slot, while SlotState's mutex guards the connection list shared by the
 * accept thread and the setters. The setters write slot state that connections read.
 */
#include "simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "connection.h"
#include "device/sim_protocol.h"
#include "sensor_scene.h"
#include "slot_state.h"
#include "unique_fd.h"

namespace tarn::sim {

// Held by unique_ptr, so its address stays fixed for the accept thread that captures it by
// reference.
struct Simulator::Slot {
    SlotState state;
    std::string path;
    std::mutex plugMutex;  // serialises plug and unplug of this slot
    std::atomic<bool> plugged{false};
    UniqueFd listener;
    UniqueFd stop;  // eventfd that ends the accept loop
    std::thread acceptor;
};

namespace {

// Reads errno, so callers whose failure does not come from a system call set errno first.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("camsim: " + what + ": " + std::strerror(errno));
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path has to fit together with its terminating NUL.
    if (path.size() >= sizeof a.sun_path) {
        errno = ENAMETOOLONG;
        fail("socket path " + path);
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

// Connections whose thread has ended leave the slot; they are joined outside the lock.
std::vector<std::unique_ptr<Connection>> takeFinished(SlotState& st, bool all) {
    std::vector<std::unique_ptr<Connection>> out;
    std::lock_guard lock(st.mutex);
    auto& v = st.connections;
    for (auto& c : v)
        if (all || c->finished()) out.push_back(std::move(c));
    // Moved-from entries are null, and erase drops them. The returned connections are destroyed,
    // and so joined, after the lock is released.
    std::erase(v, nullptr);
    return out;
}

}  // namespace

Simulator::Simulator(SimOptions options) {
    // Builds the shared scene now, on this thread, rather than inside the first connection that
    // needs a frame.
    SensorScene::instance();  // built before anyone can ask for a frame
    // An empty slot list serves one slot with default settings.
    if (options.slots.empty()) options.slots.push_back({});
    if (options.dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp fills in the XXXXXX in place. ownDir_ makes the destructor rmdir the folder,
        // which succeeds only if it is empty.
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/camsim.XXXXXX";
        if (!::mkdtemp(templ.data())) fail("temporary folder");
        dir_ = templ;
        ownDir_ = true;
    } else {
        dir_ = options.dir;
        // Checks the path of the last slot before making anything, so a folder that is too long is
        // reported as such.
        if (socketPath(simproto::kSlots - 1).size() >= sizeof(sockaddr_un::sun_path)) {
            errno = ENAMETOOLONG;
            fail("folder " + dir_);
        }
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        // The error from create_directories is ignored and is_directory decides. errno comes from
        // that error, or ENOTDIR when the path exists as something else.
        if (!std::filesystem::is_directory(dir_)) {
            errno = ec ? ec.value() : ENOTDIR;
            fail("folder " + dir_);
        }
    }
    try {
        // Every configuration is checked for range and duplicates before any socket is made.
        for (const auto& cfg : options.slots) {
            if (cfg.slot < 0 || cfg.slot >= simproto::kSlots)
                throw std::runtime_error("camsim: slot " + std::to_string(cfg.slot) + " is not 0..7");
            for (const auto& s : slots_)
                if (s->state.slot == cfg.slot)
                    throw std::runtime_error("camsim: slot " + std::to_string(cfg.slot) + " given twice");
            auto s = std::make_unique<Slot>();
            s->state.slot = cfg.slot;
            s->state.vendor = cfg.vendor;
            s->state.serial = cfg.serial;
            s->state.unthrottled = options.unthrottled;
            s->state.bytesPerSecond = options.bytesPerSecond;
            s->state.slowDelayMs = options.slowDelayMs;
            s->path = socketPath(cfg.slot);
            slots_.push_back(std::move(s));
        }
        for (auto& s : slots_) {
            std::lock_guard lock(s->plugMutex);
            plugIn(*s);
        }
    } catch (...) {
        // plugOut skips slots never plugged, so a partial start is undone.
        for (auto& s : slots_) plugOut(*s);
        if (ownDir_) ::rmdir(dir_.c_str());
        throw;
    }
}

Simulator::~Simulator() {
    for (auto& s : slots_) {
        std::lock_guard lock(s->plugMutex);
        plugOut(*s);
    }
    if (ownDir_) ::rmdir(dir_.c_str());
}

std::string Simulator::socketPath(int slot) const { return dir_ + "/" + simproto::slotSocketName(slot); }

std::vector<int> Simulator::slots() const {
    std::vector<int> v;
    for (const auto& s : slots_) v.push_back(s->state.slot);
    return v;
}

Simulator::Slot& Simulator::find(int slot) const {
    for (const auto& s : slots_)
        if (s->state.slot == slot) return *s;
    throw std::invalid_argument("camsim: slot " + std::to_string(slot) + " is not served");
}

void Simulator::plugIn(Slot& s) {
    // Plugging an already plugged slot does nothing.
    if (s.plugged) return;
    const sockaddr_un addr = addressOf(s.path);
    struct stat st {};
    // A leftover at the path is refused if it is not a socket, or if something accepts a
    // connection on it. A dead socket is unlinked and replaced.
    if (::lstat(s.path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            fail(s.path + " is not a socket");
        }
        // A socket somebody still answers on is not ours to take over; a dead one is.
        UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.valid() && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            errno = EADDRINUSE;
            fail(s.path);
        }
        ::unlink(s.path.c_str());
    }
    UniqueFd l(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!l.valid()) fail("socket");
    if (::bind(l.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) fail("bind " + s.path);
    // bind created the socket file, so a listen failure unlinks it again.
    if (::listen(l.get(), 16) != 0) {
        ::unlink(s.path.c_str());
        fail("listen " + s.path);
    }
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop.valid()) {
        ::unlink(s.path.c_str());
        fail("eventfd");
    }
    s.listener = std::move(l);
    s.stop = std::move(stop);
    s.acceptor = std::thread([this, &s] { acceptLoop(s); });
    // Set only once the listener and accept thread exist.
    s.plugged = true;
}

void Simulator::plugOut(Slot& s) {
    if (!s.plugged) return;
    const uint64_t one = 1;
    // The eventfd write wakes the accept thread's poll. The descriptors are closed only after the
    // join, so the thread never polls a closed one.
    [[maybe_unused]] auto n = ::write(s.stop.get(), &one, sizeof one);
    s.acceptor.join();
    s.listener.reset();
    s.stop.reset();
    ::unlink(s.path.c_str());
    // Takes every connection, finished or not. Each is stopped, then destroyed, which joins its
    // thread.
    auto gone = takeFinished(s.state, true);
    for (auto& c : gone) c->stop();
    gone.clear();  // joins
    s.plugged = false;
}

void Simulator::acceptLoop(Slot& s) {
    for (;;) {
        pollfd fds[2] = {{s.listener.get(), POLLIN, 0}, {s.stop.get(), POLLIN, 0}};
        // The 500 ms timeout lets ended connections be reaped even while no client connects.
        const int r = ::poll(fds, 2, 500);
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;
        takeFinished(s.state, false);  // reaps (joins) connections that ended
        // Timeouts, EINTR and wakeups without a pending connection go back to poll.
        if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
        UniqueFd fd(::accept4(s.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.valid()) {
            // Out of descriptors or similar: back off instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        try {
            auto c = std::make_unique<Connection>(std::move(fd), s.state);
            std::lock_guard lock(s.state.mutex);
            s.state.connections.push_back(std::move(c));
        } catch (const std::exception&) {
            // The peer sees its connection closed.
        }
    }
}

// Like the other per-slot calls, it throws invalid_argument through find for a slot that is not
// served.
void Simulator::setFault(int slot, Fault fault) { find(slot).state.fault = fault; }

void Simulator::unplug(int slot) {
    Slot& s = find(slot);
    std::lock_guard lock(s.plugMutex);
    plugOut(s);
}

void Simulator::replug(int slot) {
    Slot& s = find(slot);
    std::lock_guard lock(s.plugMutex);
    plugIn(s);
}

bool Simulator::plugged(int slot) const { return find(slot).plugged; }

void Simulator::setTriggerLevel(int slot, bool high) {
    SlotState& st = find(slot).state;
    // Only a low-to-high change counts as a rise; setting high twice counts once. Every connection
    // is then woken to re-examine its trigger wait.
    const bool was = st.triggerLevel.exchange(high);
    if (high && !was) st.triggerRises.fetch_add(1);
    std::lock_guard lock(st.mutex);
    for (auto& c : st.connections) c->wake();
}

void Simulator::setStatusWord(int slot, std::optional<uint16_t> word) {
    // -1 means no override; every 16-bit word fits in int32_t beside it.
    find(slot).state.statusOverride = word ? int32_t(*word) : -1;
}

void Simulator::setDark(int slot, bool dark) { find(slot).state.dark = dark; }

std::optional<device::CommandBlock> Simulator::lastCommand(int slot) const {
    SlotState& st = find(slot).state;
    std::lock_guard lock(st.mutex);
    // Returns a copy taken under the lock, since connections update it.
    return st.lastCommand;
}

uint64_t Simulator::framesServed(int slot) const { return find(slot).state.framesServed.load(); }

}  // namespace tarn::sim
