// camsim: the camera simulator as a program, so that separate processes can
// share (and contend for) simulated cameras.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fault.h"
#include "simulator.h"
#include "unique_fd.h"

using namespace tarn::sim;
using Clock = std::chrono::steady_clock;

namespace {

// Printed on --help, and after the error line whenever an option cannot be parsed.
constexpr const char* kUsage = R"(Usage: camsim [options]
Simulates USB 2.0 colour cameras on Unix sockets usbscan<N> in a folder, for
programs that run with QN_CAMERA_DIR set to that folder.

Options:
  --dir DIR             folder of the slot sockets, created if missing
                        (default: $QN_CAMERA_DIR, else a temporary folder)
  --slots LIST          slots to serve, e.g. 2,5 (0..7; default 0)
  --serial TEXT         serial number (string descriptor 3) of every slot;
  --serial N=TEXT       or of slot N only (default QN2SIM000N for slot N)
  --vendor 0xHHHH       vendor id of every slot, or N=0xHHHH for slot N
                        (default 0x8088; another value makes a foreign device)
  --unthrottled         send frames as fast as the socket takes them
  --bandwidth MBPS      data-phase bandwidth in MB/s when throttled (default 40)
  --fault NAME          start with a fault on every slot: none, no-answer,
                        wrong-size, short-data, slow
  --trigger-period MS   pulse the external trigger input every MS milliseconds
  --dark                lens cap on: dark frames showing the hot pixels
  --help                print this text
  --version             print the version

Once the sockets listen it prints "camsim: serving slots 2,5 in DIR" and
serves until SIGTERM or SIGINT, then removes its sockets and exits with 0.

Commands on standard input, one per line, each answered by a line "ok" or
"error: ..." on standard output (end of input only stops the commands):
  unplug N              drop the connections of slot N and remove its socket
  replug N              bring the socket of slot N back
  fault N NAME          set a fault (none, no-answer, wrong-size, ...)
  trigger N 0|1         set the external trigger input
  dark N 0|1            lens cap off or on
  status N WORD|none    force the status word of every answer
  quit                  stop as on SIGTERM
)";

// Thrown by option and command parsing. main turns it into exit status 2 followed by the usage
// text, and runCommand turns it into an "error: " reply.
struct UsageError {
    std::string what;
};

// Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x8088" gives 32904, while "08" stops
// at the 8 and is rejected because *end is not the terminator. Empty text, trailing characters,
// overflow (errno set) and values outside lo..hi all throw.
long parseNumber(const std::string& s, long lo, long hi, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || errno || v < lo || v > hi) throw UsageError{"bad " + what + ": " + s};
    return v;
}

// "TEXT" for every slot or "N=TEXT" for slot N.
void perSlot(const std::string& arg, std::optional<std::string>& all, std::map<int, std::string>& one) {
    const auto eq = arg.find('=');
    // The argument is per-slot only when its first non-digit is the '=' and the '=' is not at the
    // start. "2=ABC" goes to slot 2, "12=X" throws because 12 is past slot 7, and "A=B" or "=X"
    // become the value for all slots.
    if (eq != std::string::npos && eq > 0 && arg.find_first_not_of("0123456789") == eq)
        one[int(parseNumber(arg.substr(0, eq), 0, 7, "slot"))] = arg.substr(eq + 1);
    else
        all = arg;
}

// Reads at most three words, and any further words are ignored. An empty line returns an empty
// string, which prints no reply. Every command but quit parses a slot first, so "foo" without a
// slot answers "error: bad slot: " rather than unknown command.
std::string runCommand(Simulator& sim, const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string cmd, a, b;
    in >> cmd >> a >> b;
    if (cmd.empty()) return {};
    if (cmd == "quit") {
        quit = true;
        return "ok";
    }
    try {
        const int slot = int(parseNumber(a, 0, 7, "slot"));
        // Parsed only by trigger and dark, because fault and status read the second word in their
        // own way.
        auto flag = [&b] { return parseNumber(b, 0, 1, "level") != 0; };
        if (cmd == "unplug")
            sim.unplug(slot);
        else if (cmd == "replug")
            sim.replug(slot);
        else if (cmd == "trigger")
            sim.setTriggerLevel(slot, flag());
        else if (cmd == "dark")
            sim.setDark(slot, flag());
        else if (cmd == "fault") {
            const auto f = parseFault(b);
            if (!f) return "error: unknown fault " + b;
            sim.setFault(slot, *f);
        } else if (cmd == "status") {
            // "none" removes the forced word. Otherwise any 16-bit value is accepted, in hex too.
            sim.setStatusWord(slot, b == "none" ? std::nullopt
                                                : std::optional<uint16_t>(uint16_t(parseNumber(b, 0, 0xFFFF, "word"))));
        } else
            return "error: unknown command " + cmd;
        return "ok";
    } catch (const UsageError& e) {
        return "error: " + e.what;
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions opt;
    std::vector<int> slots;
    std::optional<std::string> serialAll, vendorAll;
    std::map<int, std::string> serialOne, vendorOne;
    std::optional<Fault> fault;
    long triggerPeriodMs = 0;
    bool dark = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Consumes the following argument, and throws when the option is the last one.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
                return argv[++i];
            };
            if (arg == "--help" || arg == "-h") {
                std::cout << kUsage;
                return 0;
            } else if (arg == "--version") {
                std::cout << "camsim " << TARN_VERSION << "\n";
                return 0;
            } else if (arg == "--dir")
                opt.dir = value();
            else if (arg == "--slots") {
                std::stringstream ss(value());
                for (std::string item; std::getline(ss, item, ',');)
                    slots.push_back(int(parseNumber(item, 0, 7, "slot")));
            } else if (arg == "--serial")
                perSlot(value(), serialAll, serialOne);
            else if (arg == "--vendor")
                perSlot(value(), vendorAll, vendorOne);
            else if (arg == "--unthrottled")
                opt.unthrottled = true;
            else if (arg == "--bandwidth")
                opt.bytesPerSecond = 1e6 * double(parseNumber(value(), 1, 100000, "bandwidth"));
            else if (arg == "--fault") {
                const std::string n = value();
                fault = parseFault(n);
                if (!fault) throw UsageError{"unknown fault " + n};
            } else if (arg == "--trigger-period")
                triggerPeriodMs = parseNumber(value(), 1, 3600000, "period");
            else if (arg == "--dark")
                dark = true;
            else
                throw UsageError{"unknown option " + arg};
        }
        // With no --slots, only slot 0 is served.
        if (slots.empty()) slots.push_back(0);
        for (int s : slots) {
            SlotConfig c;
            c.slot = s;
            // A per-slot serial wins, then the all-slot serial, then the default name. For
            // example, slot 5 with neither option gets "QN2SIM0005".
            c.serial = serialOne.count(s) ? serialOne[s] : serialAll ? *serialAll : "QN2SIM000" + std::to_string(s);
            // The vendor text is only parsed here, after all options are read. A slot with no
            // vendor option keeps the default from SlotConfig.
            const auto v = vendorOne.count(s) ? std::optional(vendorOne[s]) : vendorAll;
            if (v) c.vendor = uint16_t(parseNumber(*v, 0, 0xFFFF, "vendor"));
            opt.slots.push_back(c);
        }
    } catch (const UsageError& e) {
        std::cerr << "camsim: " << e.what << "\n" << kUsage;
        return 2;
    }
    // --dir wins over the environment, and an empty variable counts as unset. If both are empty,
    // Simulator makes a temporary folder.
    if (opt.dir.empty())
        if (const char* env = std::getenv("QN_CAMERA_DIR"); env && *env) opt.dir = env;

    // Signals are taken by the loop below, never by a serving thread.
    ::signal(SIGPIPE, SIG_IGN);
    // Threads started later inherit this blocked mask, so SIGTERM and SIGINT stay pending until
    // the signalfd reads them. With SIGPIPE ignored, writing to a vanished peer fails with an
    // error instead of ending the process.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    ::sigprocmask(SIG_BLOCK, &sigs, nullptr);
    UniqueFd sigfd(::signalfd(-1, &sigs, SFD_CLOEXEC));
    if (!sigfd.valid()) {
        std::perror("camsim: signalfd");
        return 1;
    }

    try {
        Simulator sim(opt);
        for (int s : slots) {
            // The start fault and dark setting go to every listed slot; without --fault, the
            // slot's own initial fault is left alone.
            if (fault) sim.setFault(s, *fault);
            sim.setDark(s, dark);
        }
        std::string list;
        for (int s : slots) list += (list.empty() ? "" : ",") + std::to_string(s);
        // std::endl flushes, so a parent reading this line through a pipe sees it at once.
        std::cout << "camsim: serving slots " << list << " in " << sim.dir() << std::endl;

        const auto period = std::chrono::milliseconds(triggerPeriodMs);
        // The pulse is 10 ms, or half the period when that is shorter. For example, a 15 ms period
        // gives a 7.5 ms pulse.
        const auto pulse = std::min<Clock::duration>(std::chrono::milliseconds(10), period / 2);
        // The first rising edge comes one full period after start.
        auto nextRise = Clock::now() + period;
        bool high = false;  // inside a trigger pulse
        auto fallAt = nextRise;
        bool stdinOpen = true, quit = false;
        std::string pending;
        while (!quit) {
            int timeout = -1;
            if (triggerPeriodMs > 0) {
                const auto next = high ? fallAt : nextRise;
                // Waits until the next edge, rounded up by 1 ms because the millisecond cast
                // truncates, and 0 when the edge is overdue. For example, 2.4 ms left gives a
                // count of 2 and a timeout of 3. Without a trigger period, -1 waits indefinitely.
                timeout = int(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1));
            }
            // A descriptor of -1 makes poll skip the entry once standard input has ended.
            pollfd fds[2] = {{sigfd.get(), POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
            // EINTR falls through to the checks below with no revents set.
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
            // A pending SIGTERM or SIGINT ends the loop. Simulator's destructor then removes the
            // sockets, and main returns 0.
            if (fds[0].revents & POLLIN) break;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                // End of input or a read error only stops the commands; slots keep being served.
                if (n <= 0) {
                    stdinOpen = false;
                } else {
                    pending.append(buf, std::size_t(n));
                    // Text without a newline is discarded past 64 KiB, so memory stays bounded.
                    // The partial line is lost.
                    if (pending.size() > 65536) pending.clear();  // no line is that long
                    // Runs every complete line from this read in order. A quit does not stop the
                    // loop, so lines after it in the same read still run.
                    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                        const std::string reply = runCommand(sim, pending.substr(0, nl), quit);
                        pending.erase(0, nl + 1);
                        if (!reply.empty()) std::cout << reply << std::endl;
                    }
                }
            }
            if (triggerPeriodMs > 0) {
                const auto now = Clock::now();
                // At most one edge is applied per pass, and the falling edge is checked first.
                if (high && now >= fallAt) {
                    for (int s : slots) sim.setTriggerLevel(s, false);
                    high = false;
                } else if (!high && now >= nextRise) {
                    for (int s : slots) sim.setTriggerLevel(s, true);
                    high = true;
                    fallAt = now + pulse;
                    // Advancing from the scheduled time keeps a steady rhythm. When the loop is
                    // more than a period late, the schedule restarts from now instead of firing
                    // catch-up pulses. For example, with period 100, nextRise 1000 and now 1250,
                    // nextRise becomes 1100, then 1350.
                    nextRise += period;
                    if (nextRise < now) nextRise = now + period;
                }
            }
        }
    } catch (const std::exception& e) {
        // Start-up failures such as a socket another process answers on end here with status 1.
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
