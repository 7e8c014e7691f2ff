#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "video_format.h"

namespace tarn::media {

// One video file being written. Frames come as the bitmap holds them:
// bottom-up BGR rows at a 4-byte stride.
//
// After a failed write the writer takes no more frames; close() then leaves
// the file readable with the frames written before the failure.
//
// Not thread-safe: one thread opens, writes, checkpoints and closes.
class VideoWriter {
public:
    virtual ~VideoWriter() = default;

    // Bytes of one row and of one frame as the RGB buffer holds them (rows
    // padded to 4 bytes, the bitmap stride).
    static size_t rowBytes(uint32_t width) { return (size_t{width} * 3 + 3) & ~size_t{3}; }
    static size_t frameBytes(uint32_t width, uint32_t height) { return rowBytes(width) * height; }
    // A buffer for one frame that is handed to the pixel converter: it reads
    // whole vectors past the end of a row, and the picture is converted bottom
    // row first, so the last row in memory needs room after it.
    static size_t frameAllocation(uint32_t width, uint32_t height) { return frameBytes(width, height) + 64; }

    // Creates or truncates path and writes the header. rate: the expected
    // frames per second, 1 or more. False with a message in error on
    // failure; a file created before the failure is left on disk.
    virtual bool open(const std::string& path, uint32_t width, uint32_t height, uint32_t rate, std::string& error) = 0;
    virtual bool isOpen() const = 0;
    // One frame of frameBytes() bytes. timeNs: when it was taken, counted
    // from any fixed origin. The files have a constant rate: each frame is
    // one tick, strictly increasing (the real times go to the sidecar).
    virtual bool writeFrame(const uint8_t* frame, int64_t timeNs) = 0;
    // Makes what was written so far readable from the disk.
    virtual bool checkpoint() = 0;
    // A rate measured while recording, for formats that store one.
    virtual void setRate(uint32_t rate) = 0;
    // Finishes the file. After a failure: cuts it back to the last whole
    // unit instead, and returns false.
    virtual bool close() = 0;

    // Frames handed to the file, and those of them known to be on the disk
    // (a compressed file holds the last ones in memory until its cluster or
    // fragment is complete).
    virtual uint64_t framesWritten() const = 0;
    virtual uint64_t framesOnDisk() const = 0;
    // Size of the file on disk so far.
    virtual uint64_t bytesWritten() const = 0;
    virtual const std::string& error() const = 0;
};

std::unique_ptr<VideoWriter> makeVideoWriter(VideoFormat format);

}  // namespace tarn::media
