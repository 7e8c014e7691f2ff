/*
 * Prints one timestamped line for each camera arrival, removal, loss or return until SIGINT or
 * SIGTERM arrives. commandMonitor blocks both signals before it registers printEvent with the
 * library, so any thread the library starts inherits the mask. It then waits for the signal on the
 * main thread in sigwait, and unregisters the callback before it returns.
 */
#include "monitor_command.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "qn_usb2.h"

namespace tarncam {

namespace {

const char* eventName(uint32_t event) {
    switch (event) {
        case QN_CAMERA_ARRIVED:
            return "arrived";
        case QN_CAMERA_REMOVED:
            return "removed";
        case QN_CAMERA_LOST:
            return "lost";
        case QN_CAMERA_BACK:
            return "back";
        default:
            return "unknown";
    }
}

void printEvent(uint32_t event, const char* serial, void*) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Only the millisecond part of the time since the epoch is kept: a count ending in 12345 ms
    // prints as ".345" after the seconds.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    // A null or empty serial prints as "(none)".
    std::printf("%s.%03d %s %s\n", clock, int(ms), eventName(event), serial && *serial ? serial : "(none)");
    std::fflush(stdout);
}

}  // namespace

int commandMonitor() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // An ignored signal never reaches sigwait (a shell starts background jobs so).
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // Blocked before the library's thread starts, so that it inherits the mask.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    QN_Usb2SetDeviceChangeCallBack(&printEvent, nullptr);
    std::printf("monitoring camera changes (Ctrl+C ends)\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    QN_Usb2SetDeviceChangeCallBack(nullptr, nullptr);
    return 0;
}

}  // namespace tarncam
