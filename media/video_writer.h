#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "video_format.h"

namespace tarn::media {

// One video file being written. Frames come as the bitmap holds them:
// bottom-up BGR rows at a 4-byte stride.
//
// The frames of the take are numbered 0, 1, 2 ... in the order they are
// handed over; writeFrame() and writeEmpty() each take the next number.
// Each frame goes to the file in its own unit (a chunk, a cluster, a
// fragment) as soon as the encoder gives it out, or an MP4 frame when the
// next one comes; a killed recording keeps every frame but the last.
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

    // Called on the writing thread just before the first byte of frame
    // `index` of the take goes to the file (an encoder may give a frame out
    // some frames later): what must be on the disk no later than the frame
    // is written here.
    using BeforeOutput = std::function<void(uint64_t index)>;
    void setBeforeOutput(BeforeOutput call) { beforeOutput_ = std::move(call); }

    // Creates or truncates path and writes the header. rate: the expected
    // frames per second, above 0. False with a message in error on
    // failure; a file created before the failure is left on disk.
    virtual bool open(const std::string& path, uint32_t width, uint32_t height, FrameRate rate, std::string& error) = 0;
    virtual bool isOpen() const = 0;
    // One frame of frameBytes() bytes. timeNs: its time from the start of
    // the take, not before the previous frame's. A Matroska or MP4 file
    // shows the frame at this time (a dropped frame leaves a gap); an AVI
    // has one rate for all frames and keeps only their order.
    virtual bool writeFrame(const uint8_t* frame, int64_t timeNs) = 0;
    // A frame of the take that is not in the file. An AVI gets an empty
    // frame, which players show as the one before, so that frame k of the
    // file stays frame k of the take; the other formats have the gap in
    // their times.
    virtual bool writeEmpty() = 0;
    // Makes the whole file readable from the disk, headers included.
    virtual bool checkpoint() = 0;
    // The one rate of a format that stores one (AVI): measured while
    // recording, it replaces the rate given to open().
    virtual void setRate(FrameRate rate) = 0;
    // Finishes the file. After a failure: cuts it back to the last whole
    // unit instead, and returns false.
    virtual bool close() = 0;

    // Frames handed to the file (empty ones not counted), and those of them
    // whose unit is whole on the disk (an encoder holds some back a while).
    virtual uint64_t framesWritten() const = 0;
    virtual uint64_t framesOnDisk() const = 0;
    // Size of the file on disk so far.
    virtual uint64_t bytesWritten() const = 0;
    virtual const std::string& error() const = 0;

protected:
    void announce(uint64_t index) const {
        if (beforeOutput_) beforeOutput_(index);
    }

private:
    BeforeOutput beforeOutput_;
};

std::unique_ptr<VideoWriter> makeVideoWriter(VideoFormat format);

}  // namespace tarn::media
