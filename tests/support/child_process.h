#pragma once
// Test helper: a child program with pipes on its standard input and output,
// killed when the test ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

extern char** environ;

namespace tarn::test {

using sim::UniqueFd;

// A child process with pipes on its standard input and output.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_.reset(in[1]);
        fromChild_.reset(out[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    // One line of the child's output, without its newline; empty on time-out.
    std::string line(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fromChild_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
            char b[512];
            const ssize_t n = ::read(fromChild_.get(), b, sizeof b);
            if (n <= 0) return {};
            buffer_.append(b, std::size_t(n));
        }
    }

    std::string command(const std::string& cmd) {
        const std::string l = cmd + "\n";
        if (::write(toChild_.get(), l.data(), l.size()) != ssize_t(l.size())) return {};
        return line();
    }

    void closeInput() { toChild_.reset(); }

    // Exit status, or -1 when it did not end normally within the time.
    int waitExit(int timeoutMs = 5000) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    UniqueFd toChild_, fromChild_;
    std::string buffer_;
};

// A fresh private folder under the temporary directory.
inline std::string tempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "camsim-test.XXXXXX").string();
    return ::mkdtemp(t.data()) ? t : std::string();
}

}  // namespace tarn::test
