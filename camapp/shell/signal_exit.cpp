/*
 * Routes SIGTERM and SIGINT into the Qt event loop through a socket pair. The handler writes the
 * signal number as one byte to one end; a socket notifier on the other end runs readSignal on the
 * object's thread, which passes the number to the stored handler. The previous dispositions are
 * kept and put back by the destructor.
 */
#include "shell/signal_exit.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace tarn::app {

namespace {

// Globals because the signal handler can reach nothing else; -1 means no pair is open, and while
// one is open a further constructor returns early and its notifier_ stays null.
int gFds[2] = {-1, -1};
struct sigaction gOldTerm {};
struct sigaction gOldInt {};

void onSignal(int sig) {
    // errno is saved and restored so the write does not disturb the code the signal interrupted.
    const int saved = errno;
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(gFds[0], &byte, 1);
    errno = saved;
}

}  // namespace

SignalExit::SignalExit(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), onSignal_(std::move(handler)) {
    if (gFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gFds) != 0) return;
    notifier_ = new QSocketNotifier(gFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalExit::readSignal);
    struct sigaction sa {};
    sa.sa_handler = &onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &gOldTerm);
    ::sigaction(SIGINT, &sa, &gOldInt);
}

SignalExit::~SignalExit() {
    if (!notifier_) return;
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGINT, &gOldInt, nullptr);
    delete notifier_;
    ::close(gFds[0]);
    ::close(gFds[1]);
    gFds[0] = gFds[1] = -1;
}

void SignalExit::readSignal() {
    char byte = 0;
    // Reads until the non-blocking socket is empty, so signals arriving before the notifier fires
    // are each handled.
    while (::read(gFds[1], &byte, 1) == 1)
        if (onSignal_) onSignal_(static_cast<unsigned char>(byte));
}

}  // namespace tarn::app
