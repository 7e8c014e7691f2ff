#pragma once
#include <cstdint>
#include <string>

#include "frame_stamp.h"

namespace tarn::media {

// The sidecar NAME.EXT.frames.csv: a header line, then one line per frame
// that reached the recorder, written or dropped, in the order they came.
// A line's dropped_so_far counts the dropped lines before it.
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
    // written: in the video file; else dropped.
    void add(const FrameStamp& stamp, bool written);
    bool flush();
    // The last line said written, but its frame never reached the file: it
    // says dropped now. Rewritten in place, so this needs no room on the disk.
    bool amendLastToDropped();
    uint64_t lines() const { return lines_; }
    uint64_t dropped() const { return dropped_; }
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
    uint64_t lines_ = 0, dropped_ = 0;
    uint64_t lastStatusAt_ = 0;  // offset of the last line's status; 0: no line, or it says dropped
    bool failed_ = false;
    std::string error_;
};

}  // namespace tarn::media
