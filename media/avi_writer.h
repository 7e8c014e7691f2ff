#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace tarn::media {

// One uncompressed AVI file (libavformat): a single rawvideo BGR24 stream of
// bottom-up rows, every sample a key frame, OpenDML past 1 GiB.
//
// The file stays readable if the process dies: checkpoint() rewrites the
// RIFF, movi and frame-count fields of the open segment so that they cover
// exactly the frames written so far; a reader then stops before any frame
// cut short, and finds no index only for the segment still open.
//
// Not thread-safe: one thread opens, writes, checkpoints and closes.
class AviWriter {
public:
    AviWriter();
    ~AviWriter();  // closes (trailer) if still open
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Bytes of one row and of one frame as the RGB buffer holds them (rows
    // padded to 4 bytes, the bitmap stride).
    static size_t rowBytes(uint32_t width) { return (size_t{width} * 3 + 3) & ~size_t{3}; }
    static size_t frameBytes(uint32_t width, uint32_t height) { return rowBytes(width) * height; }

    // Creates or truncates path and writes the header. rate: frames per
    // second, 1 or more. False with a message in error on failure; a file
    // created before the failure is left on disk.
    bool open(const std::string& path, uint32_t width, uint32_t height, uint32_t rate, std::string& error);
    bool isOpen() const { return ctx_ != nullptr; }

    // One frame of frameBytes() bytes, bottom-up rows at the bitmap stride.
    bool writeFrame(const uint8_t* frame);
    // Flushes what is buffered and makes the file on disk a valid AVI up to
    // the last whole frame.
    bool checkpoint();
    // Rewrites the frame rate in the headers (a rate measured while
    // recording); kept for close() when called before it.
    void setRate(uint32_t rate);
    // Writes the index and the final header and closes the file.
    bool close();

    uint64_t framesWritten() const { return frames_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t rate() const { return rate_; }
    const std::string& error() const { return error_; }

private:
    static int writePacket(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    bool fail(const char* what, int averror);
    bool findHeaderFields();
    bool patchHeaders();
    bool writeRate();
    bool readAt(uint64_t pos, void* out, size_t n) const;
    bool writeU32At(uint64_t pos, uint32_t value) const;
    void release();

    int fd_ = -1;
    uint64_t pos_ = 0;  // position of the custom I/O
    uint64_t end_ = 0;  // largest offset written
    AVFormatContext* ctx_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVPacket* packet_ = nullptr;
    uint32_t width_ = 0, height_ = 0, rate_ = 0;
    uint64_t frames_ = 0;
    bool rateChanged_ = false;
    // Offsets of the header fields that grow with the recording.
    uint64_t avihFrames_ = 0, avihUsecPerFrame_ = 0, strhLength_ = 0, strhScale_ = 0, dmlhFrames_ = 0;
    bool ioFailed_ = false;
    std::string error_;
};

}  // namespace tarn::media
