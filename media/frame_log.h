#pragma once
#include <cstdint>
#include <string>

#include "frame_stamp.h"

namespace tarn::media {

// The sidecar NAME.frames.csv: a header line, then one line per frame that
// reached the recorder, written or dropped, in the order they came.
//
// Lines collect in memory and go to the disk at flush(). Room for the next
// lines is reserved ahead on the disk, so a disk filled by the video still
// takes the lines of the frames it holds. After a failed write the file is
// cut back to its last whole line.
//
// Not thread-safe: owned by the recorder's writer thread.
class FrameLog {
public:
    FrameLog() = default;
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    static const char* header();

    bool open(const std::string& path, std::string& error);
    // written: in the video file; else dropped. droppedSoFar: the
    // recorder's count when the frame came.
    void add(const FrameStamp& stamp, bool written, uint64_t droppedSoFar);
    bool flush();
    // Flushes and closes; false when a line could not be written.
    bool close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void reserveAhead();

    int fd_ = -1;
    std::string path_;
    std::string pending_;
    uint64_t size_ = 0;      // bytes on disk, whole lines
    uint64_t reserved_ = 0;  // disk space held up to here
    bool failed_ = false;
    std::string error_;
};

}  // namespace tarn::media
