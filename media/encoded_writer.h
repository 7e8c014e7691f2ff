#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "file_output.h"
#include "video_writer.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace tarn::media {

// A compressed video file through libavcodec and libavformat:
// - Mkv: FFV1 in Matroska, every frame a key frame, pixels as bgr0, so the
//   decoded frames equal the delivered BGR24 frames byte for byte;
// - Mp4: H.264 (libx264, yuv420p, constant quality) in fragmented MP4.
// Every frame has its own time: microseconds in Matroska, 1/90000 s in MP4.
// Each frame goes out in a cluster or fragment of its own (in MP4 once the
// next frame gives its duration), so a killed recording keeps every frame
// but the last.
//
// Not thread-safe: one thread opens, writes, checkpoints and closes.
class EncodedWriter : public VideoWriter {
public:
    explicit EncodedWriter(VideoFormat format);
    ~EncodedWriter() override;
    EncodedWriter(const EncodedWriter&) = delete;
    EncodedWriter& operator=(const EncodedWriter&) = delete;

    bool open(const std::string& path, uint32_t width, uint32_t height, FrameRate rate, std::string& error) override;
    bool isOpen() const override { return fmt_ != nullptr; }
    bool writeFrame(const uint8_t* frame, int64_t timeNs) override;
    // The gap in the frames' times says it.
    bool writeEmpty() override;
    bool checkpoint() override;
    // Each frame has its own time.
    void setRate(FrameRate) override {}
    bool close() override;

    uint64_t framesWritten() const override { return frames_; }
    uint64_t framesOnDisk() const override { return onDisk_; }
    uint64_t bytesWritten() const override { return file_.end(); }
    const std::string& error() const override { return error_; }

private:
    bool openCodec(FrameRate rate, std::string& error);
    // Matroska in microseconds: FFmpeg's muxer counts in milliseconds, so
    // it is given microseconds and the header says what its unit is.
    bool setMatroskaMicroseconds();
    bool convert(const uint8_t* frame);
    // Sends frame (null: drains) and writes every packet the encoder gives.
    bool encode(const AVFrame* frame);
    // One frame in its own cluster or fragment, whole on the disk.
    bool writePacket(AVPacket* packet, uint64_t index);
    bool fail(const std::string& what, int averror);
    void release();

    const VideoFormat format_;
    FileOutput file_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    // MP4: the last frame waits for the next one, which gives its duration
    // (a fragment's frame lasting past the next frame's time would move it).
    AVPacket* held_ = nullptr;
    bool holding_ = false;
    uint64_t heldIndex_ = 0;
    SwsContext* sws_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    uint64_t frames_ = 0;
    uint64_t onDisk_ = 0;     // frames whose unit is whole in the file
    uint64_t takeIndex_ = 0;  // the take's number of the next frame or gap
    // The take's numbers of the frames in the encoder, oldest first (it
    // gives them out in order).
    std::vector<uint64_t> inEncoder_;
    size_t inEncoderHead_ = 0, inEncoderCount_ = 0;
    int64_t ticksPerSecond_ = 1000000;  // the encoder's time base
    int64_t lastPts_ = -1;              // strictly increasing
    int64_t frameTicks_ = 1;            // one frame of the expected rate
    bool failed_ = false;
    std::string error_;
};

}  // namespace tarn::media
