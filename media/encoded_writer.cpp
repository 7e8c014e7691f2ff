#include "encoded_writer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "video_format.h"

namespace tarn::media {

namespace {

// The time bases of the files: fine enough for any frame's time.
constexpr int64_t kMkvTicksPerSecond = 1000000, kMp4TicksPerSecond = 90000;
// Matroska's TimestampScale element (ID 2A D7 B1, 3 bytes): FFmpeg's
// milliseconds, and the microseconds written instead.
constexpr uint8_t kTimestampScaleMs[] = {0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40};
constexpr uint8_t kTimestampScaleUs[] = {0x2A, 0xD7, 0xB1, 0x83, 0x00, 0x03, 0xE8};
constexpr size_t kMkvHeaderSearch = 4096;

// Keeps up with the bus rate at 1024 x 768 on two cores with room for the
// preview; the quality stays constant, the size follows the scene.
constexpr const char* kX264Preset = "superfast";
constexpr const char* kX264Crf = "23";
// A 4 x 4 grid; small pictures keep 2 x 2.
constexpr int kFfv1Slices = 16, kFfv1FewSlices = 4;
constexpr uint32_t kFfv1SliceMin = 64;

std::string averrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

}  // namespace

EncodedWriter::EncodedWriter(VideoFormat format) : format_(format) {}

EncodedWriter::~EncodedWriter() {
    if (fmt_) close();
    release();
}

bool EncodedWriter::fail(const std::string& what, int averror) {
    failed_ = true;
    error_ = what + ": " + (file_.failed() ? file_.failure() : averrorText(averror));
    return false;
}

bool EncodedWriter::open(const std::string& path, uint32_t width, uint32_t height, FrameRate rate, std::string& error) {
    error.clear();
    if (fmt_) {
        error = "already open";
        return false;
    }
    if (!streamFormatFits(width, height, rate, error)) return false;
    width_ = width;
    height_ = height;
    frames_ = onDisk_ = takeIndex_ = 0;
    inEncoderHead_ = inEncoderCount_ = 0;
    lastPts_ = -1;
    failed_ = false;
    error_.clear();
    if (!file_.open(path, false, error)) return false;
    // The encoders' chatter would bury the program's own messages.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    const bool mkv = format_ == VideoFormat::Mkv;
    int ret = avformat_alloc_output_context2(&fmt_, nullptr, mkv ? "matroska" : "mp4", nullptr);
    if (ret < 0 || !fmt_) {
        error = "no " + std::string(mkv ? "Matroska" : "MP4") + " muxer: " + averrorText(ret);
        release();
        return false;
    }
    fmt_->pb = file_.io();
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (!openCodec(rate, error)) {
        release();
        return false;
    }
    AVDictionary* options = nullptr;
    if (mkv) {
        // The header is changed after the muxer wrote it (its time unit).
        av_dict_set(&options, "write_crc32", "0", 0);
    } else {
        // Playable as it grows: no index at the end to wait for; a fragment
        // whenever checkpoint() or writeFrame() ends one.
        av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
    }
    ret = avformat_write_header(fmt_, &options);
    av_dict_free(&options);
    if (ret >= 0 && mkv && !setMatroskaMicroseconds()) ret = AVERROR_BUG;
    if (ret < 0 || !file_.flush()) {
        fail("cannot write the header of " + path, ret);
        error = error_;
        release();
        return false;
    }
    file_.markWhole();
    return true;
}

bool EncodedWriter::setMatroskaMicroseconds() {
    if (!file_.flush()) return false;
    uint8_t head[kMkvHeaderSearch];
    const size_t n = size_t(std::min<uint64_t>(sizeof head, file_.end()));
    if (!file_.readAt(0, head, n)) return false;
    const uint8_t* at = std::search(head, head + n, std::begin(kTimestampScaleMs), std::end(kTimestampScaleMs));
    if (at == head + n) return false;
    return file_.writeAt(uint64_t(at - head), kTimestampScaleUs, sizeof kTimestampScaleUs);
}

bool EncodedWriter::openCodec(FrameRate rate, std::string& error) {
    const bool mkv = format_ == VideoFormat::Mkv;
    const char* name = mkv ? "ffv1" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        error = std::string("this FFmpeg has no ") + name + " encoder";
        return false;
    }
    codec_ = avcodec_alloc_context3(codec);
    stream_ = avformat_new_stream(fmt_, nullptr);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    held_ = av_packet_alloc();
    holding_ = false;
    if (!codec_ || !stream_ || !picture_ || !packet_ || !held_) {
        error = "out of memory";
        return false;
    }
    codec_->width = int(width_);
    codec_->height = int(height_);
    const int64_t ticks = mkv ? kMkvTicksPerSecond : kMp4TicksPerSecond;
    ticksPerSecond_ = ticks;
    codec_->time_base = AVRational{1, int(ticks)};
    codec_->framerate = AVRational{int(rate.rate), int(rate.scale)};
    // A key frame about every second.
    codec_->gop_size = int(std::clamp(std::lround(rate.perSecond()), 1L, 1000L));
    frameTicks_ = std::max<int64_t>(1, int64_t(double(ticks) / rate.perSecond()));
    inEncoder_.assign(64, 0);
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (mkv) {
        // bgr0 keeps each byte of the BGR24 frame. Many small slices spread
        // evenly over both cores even while another thread holds one, and
        // Golomb-Rice with the small context model is FFV1's fastest coder.
        codec_->pix_fmt = AV_PIX_FMT_BGR0;
        codec_->thread_count = 2;
        codec_->thread_type = FF_THREAD_SLICE;
        av_dict_set(&options, "level", "3", 0);
        const bool many = width_ >= kFfv1SliceMin && height_ >= kFfv1SliceMin;
        av_dict_set_int(&options, "slices", many ? kFfv1Slices : kFfv1FewSlices, 0);
        av_dict_set(&options, "coder", "rice", 0);
        av_dict_set(&options, "context", "0", 0);
    } else {
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        codec_->max_b_frames = 0;  // time stamps in order, nothing held back
        av_dict_set(&options, "preset", kX264Preset, 0);
        // Each frame leaves the encoder as it goes in, straight to the disk.
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "crf", kX264Crf, 0);
    }
    // Point sampling at the same size: a plain (vectorised) repacking.
    sws_ = sws_getContext(int(width_), int(height_), AV_PIX_FMT_BGR24, int(width_), int(height_), codec_->pix_fmt,
                          mkv ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) {
        error = "no colour conversion to " + std::string(mkv ? "bgr0" : "yuv420p");
        av_dict_free(&options);
        return false;
    }
    int ret = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    if (ret < 0) {
        error = std::string("cannot open the ") + name + " encoder: " + averrorText(ret);
        return false;
    }
    ret = avcodec_parameters_from_context(stream_->codecpar, codec_);
    if (ret < 0) {
        error = averrorText(ret);
        return false;
    }
    stream_->time_base = codec_->time_base;
    picture_->format = codec_->pix_fmt;
    picture_->width = codec_->width;
    picture_->height = codec_->height;
    ret = av_frame_get_buffer(picture_, 0);
    if (ret < 0) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool EncodedWriter::convert(const uint8_t* frame) {
    // A picture still held by the encoder is left to it.
    if (av_frame_make_writable(picture_) < 0) return false;
    const size_t stride = rowBytes(width_);
    const uint8_t* bottom = frame + stride * (height_ - 1);
    // The bottom row first with a negative stride: the picture upright.
    const uint8_t* src[1] = {bottom};
    const int srcStride[1] = {-int(stride)};
    sws_scale(sws_, src, srcStride, 0, int(height_), picture_->data, picture_->linesize);
    return true;
}

bool EncodedWriter::writeFrame(const uint8_t* frame, int64_t timeNs) {
    if (!fmt_ || !frame || failed_) return false;
    if (!convert(frame)) return fail("cannot convert a frame", AVERROR(ENOMEM));
    // The frame's own time, rounded to the time base; two frames within one
    // tick (or a clock that went back) take the next tick.
    const int64_t pts = std::max(lastPts_ + 1, av_rescale(std::max<int64_t>(0, timeNs), ticksPerSecond_, 1000000000));
    picture_->pts = lastPts_ = pts;
    if (inEncoderCount_ == inEncoder_.size()) {
        // An encoder that holds more frames than thought: a larger ring, once.
        std::vector<uint64_t> more(inEncoder_.size() * 2);
        for (size_t i = 0; i < inEncoderCount_; ++i) more[i] = inEncoder_[(inEncoderHead_ + i) % inEncoder_.size()];
        inEncoder_ = std::move(more);
        inEncoderHead_ = 0;
    }
    inEncoder_[(inEncoderHead_ + inEncoderCount_++) % inEncoder_.size()] = takeIndex_++;
    if (!encode(picture_)) return false;
    ++frames_;
    return true;
}

bool EncodedWriter::writeEmpty() {
    if (!fmt_ || failed_) return false;
    ++takeIndex_;
    return true;
}

bool EncodedWriter::encode(const AVFrame* frame) {
    int ret = avcodec_send_frame(codec_, frame);
    if (ret < 0) return fail("cannot encode a frame", ret);
    for (;;) {
        ret = avcodec_receive_packet(codec_, packet_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) return fail("cannot encode a frame", ret);
        // A frame of the expected rate until the next one comes: the last
        // frame's duration (MP4 sets each other one from the next frame).
        packet_->duration = frameTicks_;
        // Matroska's muxer takes the microseconds as they are (see
        // setMatroskaMicroseconds); MP4 counts in the codec's time base.
        if (format_ != VideoFormat::Mkv) av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        uint64_t index = 0;
        if (inEncoderCount_) {
            index = inEncoder_[inEncoderHead_];
            inEncoderHead_ = (inEncoderHead_ + 1) % inEncoder_.size();
            --inEncoderCount_;
        }
        if (format_ == VideoFormat::Mp4) {
            if (holding_) {
                held_->duration = std::max<int64_t>(1, packet_->dts - held_->dts);
                if (!writePacket(held_, heldIndex_)) return false;
            }
            av_packet_move_ref(held_, packet_);
            heldIndex_ = index;
            holding_ = true;
        } else if (!writePacket(packet_, index)) {
            return false;
        }
    }
    // Drained: the last frame lasts one frame of the expected rate.
    if (!frame && holding_) {
        held_->duration = av_rescale_q(frameTicks_, codec_->time_base, stream_->time_base);
        if (!writePacket(held_, heldIndex_)) return false;
    }
    return true;
}

bool EncodedWriter::writePacket(AVPacket* packet, uint64_t index) {
    holding_ = holding_ && packet != held_;
    announce(index);
    int ret = av_write_frame(fmt_, packet);
    av_packet_unref(packet);
    if (ret < 0) return fail("cannot write a frame", ret);
    // The frame's own cluster or fragment, out on the disk now.
    ret = av_write_frame(fmt_, nullptr);
    if (ret < 0 || !file_.flush()) return fail("cannot write a frame", ret < 0 ? ret : AVERROR(EIO));
    file_.markWhole();
    ++onDisk_;
    return true;
}

bool EncodedWriter::checkpoint() {
    if (!fmt_ || failed_) return false;
    // Every frame the encoder gave out is already whole on the disk.
    if (!file_.flush()) return fail("cannot write", AVERROR(EIO));
    return true;
}

bool EncodedWriter::close() {
    if (!fmt_) return false;
    bool ok = !failed_ && encode(nullptr);
    if (ok) {
        const int ret = av_write_trailer(fmt_);
        ok = (ret >= 0 && file_.flush()) || fail("cannot finish the file", ret);
        // The muxer wrote its header again at the end.
        if (ok && format_ == VideoFormat::Mkv && !setMatroskaMicroseconds())
            ok = fail("cannot finish the file", AVERROR(EIO));
    }
    // What was written before the failure stays readable without an end.
    if (!ok) file_.cutToWhole();
    release();
    return ok;
}

void EncodedWriter::release() {
    if (fmt_) {
        avformat_free_context(fmt_);
        fmt_ = nullptr;
    }
    stream_ = nullptr;
    avcodec_free_context(&codec_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    av_packet_free(&held_);
    holding_ = false;
    sws_freeContext(sws_);
    sws_ = nullptr;
    file_.close();
}

}  // namespace tarn::media
