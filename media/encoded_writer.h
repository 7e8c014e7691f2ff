#pragma once
#include <cstdint>
#include <string>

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
// checkpoint() closes the open cluster or fragment, so a killed recording
// keeps all but the frames since the last checkpoint.
//
// Not thread-safe: one thread opens, writes, checkpoints and closes.
class EncodedWriter : public VideoWriter {
public:
    explicit EncodedWriter(VideoFormat format);
    ~EncodedWriter() override;
    EncodedWriter(const EncodedWriter&) = delete;
    EncodedWriter& operator=(const EncodedWriter&) = delete;

    bool open(const std::string& path, uint32_t width, uint32_t height, uint32_t rate, std::string& error) override;
    bool isOpen() const override { return fmt_ != nullptr; }
    bool writeFrame(const uint8_t* frame, int64_t timeNs) override;
    bool checkpoint() override;
    // The stamps already placed stay on the rate given to open().
    void setRate(uint32_t) override {}
    bool close() override;

    uint64_t framesWritten() const override { return frames_; }
    uint64_t framesOnDisk() const override { return onDisk_; }
    uint64_t bytesWritten() const override { return file_.end(); }
    const std::string& error() const override { return error_; }

private:
    bool openCodec(uint32_t rate, std::string& error);
    bool convert(const uint8_t* frame);
    // Sends frame (null: drains) and writes every packet the encoder gives.
    bool encode(const AVFrame* frame);
    bool fail(const std::string& what, int averror);
    void release();

    const VideoFormat format_;
    FileOutput file_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    uint64_t frames_ = 0;
    uint64_t muxed_ = 0;    // packets given to the muxer
    uint64_t onDisk_ = 0;   // of them, those written out at the last checkpoint
    int64_t lastPts_ = -1;  // strictly increasing, one tick of 1 / rate a frame
    bool failed_ = false;
    std::string error_;
};

}  // namespace tarn::media
