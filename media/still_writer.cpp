/*
 * Encodes single frames into BMP, PNG, TIFF or JPEG files with libavcodec. open() looks up the
 * encoder and allocates the codec context, the frame, the packet and a libswscale context from
 * BGR24 to the encoder's pixel format. write() converts one frame, encodes it into one packet and
 * writes that packet to NAME.part before renaming the file to NAME. release() frees all four and
 * is called by open() and by the destructor, so open() can run again for another size or format.
 */
#include "still_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "video_format.h"
#include "video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace tarn::media {

namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 ends the loop as a failure instead of retrying forever.
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

// Jpeg never comes from here: a caller has to choose it directly.
std::optional<StillFormat> stillFormatOf(std::string_view path) {
    if (endsWithExtension(path, ".bmp")) return StillFormat::Bmp;
    if (endsWithExtension(path, ".png")) return StillFormat::Png;
    if (endsWithExtension(path, ".tif") || endsWithExtension(path, ".tiff")) return StillFormat::Tiff;
    return std::nullopt;
}

StillWriter::~StillWriter() { release(); }

void StillWriter::release() {
    // The av_*_free functions set the pointer they are given to null. sws_freeContext does not,
    // hence the reset.
    avcodec_free_context(&codec_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
    sws_ = nullptr;
}

bool StillWriter::open(StillFormat format, uint32_t width, uint32_t height, std::string& error) {
    release();
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        error = "bad picture size";
        return false;
    }
    width_ = width;
    height_ = height;
    const char* name = format == StillFormat::Bmp    ? "bmp"
                       : format == StillFormat::Png  ? "png"
                       : format == StillFormat::Jpeg ? "mjpeg"
                                                     : "tiff";
    // BMP keeps the frame's byte order; PNG and TIFF store red first; JPEG
    // full-range YCbCr without chroma sub-sampling.
    const AVPixelFormat pixels = format == StillFormat::Bmp    ? AV_PIX_FMT_BGR24
                                 : format == StillFormat::Jpeg ? AV_PIX_FMT_YUV444P
                                                               : AV_PIX_FMT_RGB24;
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        error = std::string("this FFmpeg has no ") + name + " encoder";
        return false;
    }
    codec_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    // Source and target are the same size, so only the pixel layout changes; point sampling does
    // no filtering.
    sws_ = sws_getContext(int(width), int(height), AV_PIX_FMT_BGR24, int(width), int(height), pixels, SWS_POINT,
                          nullptr, nullptr, nullptr);
    if (!codec_ || !picture_ || !packet_ || !sws_) {
        error = "out of memory";
        release();
        return false;
    }
    codec_->width = int(width);
    codec_->height = int(height);
    codec_->pix_fmt = pixels;
    codec_->time_base = AVRational{1, 1};
    if (format == StillFormat::Jpeg) {
        // A fixed quality near libjpeg's 90.
        codec_->flags |= AV_CODEC_FLAG_QSCALE;
        // global_quality is also copied into each picture in write(), where the encoder reads it
        // under AV_CODEC_FLAG_QSCALE.
        codec_->global_quality = FF_QP2LAMBDA * 2;
        codec_->color_range = AVCOL_RANGE_JPEG;
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        // BT.601 with full range on both sides, to match AVCOL_RANGE_JPEG. Brightness 0, with
        // contrast and saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws_, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    }
    picture_->format = pixels;
    picture_->width = int(width);
    picture_->height = int(height);
    // av_frame_get_buffer needs the format and size set just above.
    if (avcodec_open2(codec_, codec, nullptr) < 0 || av_frame_get_buffer(picture_, 0) < 0) {
        error = std::string("cannot open the ") + name + " encoder";
        release();
        return false;
    }
    return true;
}

bool StillWriter::write(const uint8_t* frame, const std::string& path, std::string& error) {
    if (!codec_ || !frame) {
        error = "not open";
        return false;
    }
    // The encoder may still hold the previous picture's buffers, so they are made private before
    // sws_scale overwrites them.
    if (av_frame_make_writable(picture_) < 0) {
        error = "out of memory";
        return false;
    }
    const size_t stride = VideoWriter::rowBytes(width_);
    // The bottom row first with a negative stride: the picture upright.
    const uint8_t* src[1] = {frame + stride * (height_ - 1)};
    const int srcStride[1] = {-int(stride)};
    sws_scale(sws_, src, srcStride, 0, int(height_), picture_->data, picture_->linesize);
    picture_->quality = codec_->global_quality;
    // Each picture is a file of its own: one packet in, one packet out.
    if (avcodec_send_frame(codec_, picture_) < 0 || avcodec_receive_packet(codec_, packet_) < 0) {
        error = path + ": cannot encode the picture";
        return false;
    }
    const std::string part = path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAll(fd, packet_->data, size_t(packet_->size));
    // errno is saved before close(), which may change it, and reported when the write itself
    // failed.
    const int err = errno;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    av_packet_unref(packet_);
    if (ok && std::rename(part.c_str(), path.c_str()) == 0) return true;
    // When ok is still true the rename failed, so errno holds its error.
    error = path + ": " + std::strerror(ok ? errno : err);
    ::unlink(part.c_str());
    return false;
}

}  // namespace tarn::media
