/*
 * Gives FFmpeg's muxers a custom AVIO context that writes to a descriptor it owns, using
 * positional writes. It tracks the current position, the furthest byte written and the end of the
 * last whole unit. writePacket and seek are the AVIO callbacks, so the muxer drives pos_ and end_,
 * while flush pushes the AVIO buffer through writePacket and reports the sticky failure. readAt
 * and writeAt patch bytes already flushed, bounded by end_, and cutToWhole truncates back to the
 * mark set by markWhole.
 */
#include "file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace tarn::media {

namespace {
constexpr int kIoBufferBytes = 1 << 16;
}

FileOutput::~FileOutput() { close(); }

bool FileOutput::open(const std::string& path, bool direct, std::string& error) {
    close();
    // Reset first, so a reused object starts a new file at offset 0 with no mark and no old
    // failure.
    pos_ = end_ = whole_ = 0;
    failed_ = false;
    failure_.clear();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    // Write flag 1 and no read callback make the context output-only; on success the context holds
    // the buffer, and close frees it through io_->buffer.
    if (!buffer || !(io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &writePacket, &seek))) {
        av_free(buffer);
        error = "out of memory";
        close();
        return false;
    }
    io_->direct = direct ? 1 : 0;
    return true;
}

void FileOutput::close() {
    if (io_) {
        // Freeing the context does not free its buffer, so the buffer is released first through
        // the pointer the context holds.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int FileOutput::writePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileOutput*>(opaque);
    // After one failure nothing more goes out: the muxer's later writes
    // would land after a gap.
    if (self->failed_) return AVERROR(EIO);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(self->fd_, data + done, size_t(size - done), off_t(self->pos_));
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write makes no progress, so it is treated as a full disk rather than retried
        // forever.
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            self->failed_ = true;
            self->failure_ = std::strerror(err);
            // end_ still takes in the bytes written before the failure, so cutToWhole and
            // AVSEEK_SIZE see them.
            self->end_ = std::max(self->end_, self->pos_);
            return AVERROR(err);
        }
        done += int(n);
        self->pos_ += uint64_t(n);
    }
    self->end_ = std::max(self->end_, self->pos_);
    return size;
}

int64_t FileOutput::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileOutput*>(opaque);
    // AVSEEK_FORCE is only a hint; clearing it lets the switch match the plain whence value.
    whence &= ~AVSEEK_FORCE;
    int64_t target;
    switch (whence) {
        case AVSEEK_SIZE:
            // AVSEEK_SIZE asks for the file size, answered from end_ without moving the position.
            return int64_t(self->end_);
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = int64_t(self->pos_) + offset;
            break;
        case SEEK_END:
            target = int64_t(self->end_) + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    self->pos_ = uint64_t(target);
    return target;
}

bool FileOutput::flush() {
    if (!io_) return false;
    avio_flush(io_);
    // avio_flush reports write errors only through io_->error, so both that and the sticky flag
    // are checked.
    return !failed_ && io_->error >= 0;
}

bool FileOutput::cutToWhole() {
    if (fd_ < 0) return false;
    // Shrinking never needs new space, so this works on a full disk.
    if (::ftruncate(fd_, off_t(whole_)) != 0) return false;
    end_ = std::min(end_, whole_);
    return true;
}

bool FileOutput::readAt(uint64_t pos, void* out, size_t n) const {
    // The bound keeps reads and patches within bytes already written; bytes still in the AVIO
    // buffer are not counted in end_, so callers flush first.
    if (pos + n > end_) return false;
    return ::pread(fd_, out, n, off_t(pos)) == ssize_t(n);
}

bool FileOutput::writeU32At(uint64_t pos, uint32_t value) const {
    // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return writeAt(pos, b, 4);
}

bool FileOutput::writeAt(uint64_t pos, const void* data, size_t n) const {
    if (pos + n > end_) return false;
    return ::pwrite(fd_, data, n, off_t(pos)) == ssize_t(n);
}

}  // namespace tarn::media
