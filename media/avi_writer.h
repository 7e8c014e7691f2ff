#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "file_output.h"
#include "video_writer.h"

struct AVFormatContext;
struct AVPacket;

namespace tarn::media {

// One uncompressed AVI file (libavformat): a single rawvideo BGR24 stream of
// bottom-up rows, every sample a key frame, OpenDML past 1 GiB. One rate for
// every frame; a dropped frame is an empty sample, which players show as
// the frame before.
//
// The file stays readable if the process dies: checkpoint() rewrites the
// RIFF, movi and frame-count fields of the open segment so that they cover
// exactly the frames written so far; a reader then stops before any frame
// cut short, and finds no index only for the segment still open. A failed
// write is cut off and the fields rewritten the same way.
//
// Not thread-safe: one thread opens, writes, checkpoints and closes.
class AviWriter : public VideoWriter {
public:
    AviWriter();
    ~AviWriter() override;  // closes (trailer) if still open
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    bool open(const std::string& path, uint32_t width, uint32_t height, FrameRate rate, std::string& error) override;
    bool isOpen() const override { return ctx_ != nullptr; }
    // The stream has a fixed rate: the time is not stored.
    bool writeFrame(const uint8_t* frame, int64_t timeNs = 0) override;
    bool writeEmpty() override;
    bool checkpoint() override;
    // Rewrites the frame rate in the headers (a rate measured while
    // recording); kept for close() when called before it.
    void setRate(FrameRate rate) override;
    // Writes the index and the final header and closes the file.
    bool close() override;

    uint64_t framesWritten() const override { return frames_; }
    uint64_t framesOnDisk() const override { return frames_; }
    uint64_t bytesWritten() const override { return file_.end(); }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    FrameRate rate() const { return rate_; }
    const std::string& error() const override { return error_; }

private:
    bool fail(const char* what, int averror);
    bool writeSample(const uint8_t* frame);
    bool failWrite(const char* what);
    bool findHeaderFields();
    bool patchHeaders(uint64_t dataEnd);
    bool writeRate();
    void release();

    FileOutput file_;
    AVFormatContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    FrameRate rate_;
    uint64_t samples_ = 0;  // empty ones included
    uint64_t frames_ = 0;
    bool rateChanged_ = false;
    bool failed_ = false;
    // Offsets of the header fields that grow with the recording.
    uint64_t avihFrames_ = 0, avihUsecPerFrame_ = 0, strhLength_ = 0, strhScale_ = 0, dmlhFrames_ = 0;
    std::string error_;
};

}  // namespace tarn::media
