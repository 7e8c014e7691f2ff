/*
 * Writes a CSV line for each frame to a file. open() truncates the file and queues the header,
 * add() formats lines into pending_, and flush() writes pending_ at offset size_ with pwrite, so
 * the file grows only by whole lines. reserveAhead() keeps disk blocks allocated past the written
 * end, and close() gives back what is left and trims the file to size_. amendLastToDropped() uses
 * lastStatusAt_, an absolute file offset, to rewrite the last status either in pending_ or on
 * disk. After a failed write, failed_ stays set and every later flush() returns false until open()
 * runs again.
 */
#include "frame_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarn::media {

namespace {

// About 2000 lines: the lines of the frames still queued when the disk fills.
constexpr uint64_t kReserveBytes = 256 * 1024;

// 2026-12-17T03:45:12.345Z
void formatWallClock(int64_t ns, char* out, size_t size) {
    const time_t seconds = time_t(ns / 1000000000);
    const int ms = int((ns % 1000000000) / 1000000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    // strftime returns the number of characters it wrote, so the .mmmZ suffix lands right after
    // the seconds.
    const size_t n = std::strftime(out, size, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(out + n, size - n, ".%03dZ", ms);
}

}  // namespace

FrameLog::~FrameLog() { close(); }

const char* FrameLog::header() {
    return "sequence,monotonic_ns,wall_clock,exposure,gain_r,gain_g,gain_b,x_offset,y_offset,width,height,"
           "decimation,triggered,dropped_so_far,status\n";
}

bool FrameLog::open(const std::string& path, std::string& error) {
    close();
    // O_TRUNC: an existing file of that name starts over, with the header as its first line.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    size_ = reserved_ = 0;
    lines_ = dropped_ = lastStatusAt_ = 0;
    failed_ = false;
    error_.clear();
    pending_.reserve(64 * 1024);
    // The header takes the same pending_ and flush() path as the lines, so open() fails with
    // error_ when even the header cannot be written.
    pending_ = header();
    reserveAhead();
    if (!flush()) {
        error = error_;
        return false;
    }
    return true;
}

void FrameLog::add(const FrameStamp& s, bool written) {
    if (fd_ < 0) return;
    char wall[40];
    formatWallClock(s.realtimeNs, wall, sizeof wall);
    char line[256];
    const int n = std::snprintf(
        line, sizeof line, "%" PRIu64 ",%" PRId64 ",%s,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%" PRIu64 ",%s\n", s.sequence,
        s.monotonicNs, wall, s.exposure, s.gain[0], s.gain[1], s.gain[2], s.xOffset, s.yOffset, s.width, s.height,
        s.decimation, s.triggered ? 1 : 0, dropped_, written ? "written" : "dropped");
    if (n <= 0) return;
    // snprintf returns the length the full line would have had, which can exceed the buffer; min
    // limits it to the bytes actually in line, 255 at most.
    const size_t length = size_t(std::min<int>(n, sizeof line - 1));
    pending_.append(line, length);
    ++lines_;
    // "written" and "dropped" are of one length: the status can change in place.
    lastStatusAt_ = written ? size_ + pending_.size() - 1 - std::strlen("written") : 0;
    if (!written) ++dropped_;
}

bool FrameLog::amendLastToDropped() {
    if (fd_ < 0 || !lastStatusAt_) return false;
    static constexpr char kDropped[] = "dropped";
    const size_t n = sizeof kDropped - 1;
    // At or past size_ the status is still in pending_ and is replaced in memory. Below size_ it
    // is already on disk and is overwritten in place.
    if (lastStatusAt_ >= size_) {
        pending_.replace(size_t(lastStatusAt_ - size_), n, kDropped);
    } else if (::pwrite(fd_, kDropped, n, off_t(lastStatusAt_)) != ssize_t(n)) {
        failed_ = true;
        error_ = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    lastStatusAt_ = 0;
    ++dropped_;
    return true;
}

void FrameLog::reserveAhead() {
    // Where the file system cannot reserve, the lines take their chance.
    const uint64_t want = size_ + pending_.size() + kReserveBytes;
    // fallocate runs again only when less than 128 KiB stays reserved past the data, and it then
    // reserves 256 KiB ahead. That makes about one call per 128 KiB written.
    if (reserved_ >= want - kReserveBytes / 2) return;
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(want)) == 0) reserved_ = want;
}

bool FrameLog::flush() {
    if (fd_ < 0 || failed_) return false;
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::pwrite(fd_, pending_.data() + done, pending_.size() - done, off_t(size_ + done));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as ENOSPC.
        if (n <= 0) {
            failed_ = true;
            error_ = "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            // Back to the last whole line.
            if (::ftruncate(fd_, off_t(size_)) != 0) {}
            return false;
        }
        done += size_t(n);
    }
    size_ += pending_.size();
    pending_.clear();
    reserveAhead();
    return true;
}

bool FrameLog::close() {
    if (fd_ < 0) return !failed_;
    const bool ok = flush();
    // The space held ahead goes back.
    if (reserved_ > size_)
        ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(size_), off_t(reserved_ - size_));
    // This also removes bytes that a failed flush left past size_.
    if (::ftruncate(fd_, off_t(size_)) != 0) {}
    ::close(fd_);
    fd_ = -1;
    return ok && !failed_;
}

}  // namespace tarn::media
