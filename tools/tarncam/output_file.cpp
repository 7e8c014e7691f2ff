/*
 * Implements OutputFile's two ways of putting a finished file in place. The first renames a
 * sibling NAME.part over the target. The second builds the file in a mkstemp scratch file and then
 * copies it into the target. begin must run first, because it chooses the mode and sets work_; the
 * writers then write to writePath, and commit moves or copies the result. If commit never ran, the
 * destructor unlinks work_.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarncam {

namespace {

// Loops over short writes and retries on EINTR. It fails on any other error and leaves errno set.
bool writeAll(int fd, const char* data, size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies the file at from into the open descriptor to; false with errno set.
bool copyInto(const std::string& from, int to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(to, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    const int err = errno;
    ::close(in);
    errno = err;
    return ok;
}

}  // namespace

OutputFile::~OutputFile() {
    if (!done_ && !work_.empty()) ::unlink(work_.c_str());
}

bool OutputFile::begin(std::string& error) {
    struct stat st;
    if (toStdout()) {
        if (::isatty(STDOUT_FILENO)) {
            error = "will not write a picture to a terminal: redirect standard output or give -o FILE";
            return false;
        }
        replace_ = false;
    } else if (::lstat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        replace_ = true;
    } else if (S_ISDIR(st.st_mode)) {
        error = "cannot write " + path_ + ": it is a folder";
        return false;
    } else {
        // FIFOs and devices get replace_ false, so they are opened and written in place.
        replace_ = S_ISREG(st.st_mode);
    }
    if (replace_) {
        work_ = path_ + ".part";
        return true;
    }
    // A scratch file for the writers that want a name, removed afterwards.
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarncam-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot make a scratch file in " + name.substr(0, name.rfind('/')) + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    work_ = name;
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (replace_) {
        if (std::rename(work_.c_str(), path_.c_str()) != 0) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        done_ = true;
        return true;
    }
    int fd = STDOUT_FILENO;
    if (!toStdout()) fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // errno is saved before close, so the copy's reason is reported unless only the close failed.
    bool ok = fd >= 0 && copyInto(work_, fd);
    int err = errno;
    if (fd >= 0 && fd != STDOUT_FILENO && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    ::unlink(work_.c_str());
    done_ = true;
    if (!ok) error = "cannot write " + name() + ": " + std::strerror(err);
    return ok;
}

}  // namespace tarncam
