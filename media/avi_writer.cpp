/*
 * Writes a single uncompressed BGR24 AVI stream through libavformat while keeping the file on disk
 * playable at any moment. open() sets up the muxer on the FileOutput's I/O, writes the header, and
 * records the file offsets of the header fields that grow with the recording. writeFrame() and
 * writeEmpty() push one packet per sample and flush it. checkpoint() patches the RIFF size, movi
 * size and frame counts of the open segment to the current end. close() lets the muxer write its
 * trailer and restores a changed rate; on failure it instead truncates to the last whole sample
 * and patches the headers.
 */
#include "avi_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "video_format.h"

namespace tarn::media {

namespace {

// A RIFF size equal to this marks a segment the muxer has not sized yet, and patchHeaders() treats
// that segment as the open one.
constexpr uint32_t kPlaceholder = 0xFFFFFFFFu;

// Little-endian 32-bit read. p[3] is widened first, so shifting it by 24 cannot overflow a signed
// int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
bool isTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }
// A chunk is an 8-byte header plus its data padded to an even length: start 12 and size 5 give 12
// + 8 + 5 + 1 = 26.
uint64_t chunkEnd(uint64_t start, uint32_t size) { return start + 8 + size + (size & 1); }

}  // namespace

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() {
    if (ctx_) close();
    release();
}

bool AviWriter::fail(const char* what, int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    error_ = std::string(what) + ": " + text;
    return false;
}

bool AviWriter::open(const std::string& path, uint32_t width, uint32_t height, FrameRate rate, std::string& error) {
    error.clear();
    if (ctx_) {
        error = "already open";
        return false;
    }
    // Dimensions and rate are checked before the file is opened, so a refused format creates
    // nothing.
    if (!streamFormatFits(width, height, rate, error)) return false;
    width_ = width;
    height_ = height;
    rate_ = rate;
    samples_ = frames_ = 0;
    failed_ = rateChanged_ = false;
    error_.clear();
    // Frames go to the file in one write each, not through the buffer.
    if (!file_.open(path, true, error)) return false;
    int ret = avformat_alloc_output_context2(&ctx_, nullptr, "avi", nullptr);
    if (ret < 0 || !ctx_) {
        fail("no AVI muxer", ret);
        error = error_;
        release();
        return false;
    }
    // The muxer writes through the FileOutput's I/O context. The custom-IO flag keeps libavformat
    // from opening or closing it itself.
    ctx_->pb = file_.io();
    ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* st = avformat_new_stream(ctx_, nullptr);
    packet_ = av_packet_alloc();
    if (!st || !packet_) {
        error = "out of memory";
        release();
        return false;
    }
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->codec_tag = 0;  // uncompressed DIB
    par->format = AV_PIX_FMT_BGR24;
    par->bits_per_coded_sample = 24;
    par->width = int(width);
    par->height = int(height);
    // The time base is scale/rate and each sample advances pts by 1: rate 10 with scale 1 gives
    // 1/10 s per sample.
    st->time_base = AVRational{int(rate.scale), int(rate.rate)};
    st->avg_frame_rate = AVRational{int(rate.rate), int(rate.scale)};
    AVDictionary* options = nullptr;
    // A positive height: the bottom-up rows of the bitmap go in unchanged.
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    ret = avformat_write_header(ctx_, &options);
    av_dict_free(&options);
    if (ret < 0 || !file_.flush()) {
        failWrite("cannot write the AVI header");
        error = error_;
        release();
        return false;
    }
    // The field offsets are found in the bytes just written, and an immediate checkpoint makes the
    // frameless file valid.
    if (!findHeaderFields() || !checkpoint()) {
        error = error_.empty() ? "cannot write the AVI header" : error_;
        release();
        return false;
    }
    // Records the current end as the last point with only whole chunks behind it; close() cuts
    // back to this point on failure.
    file_.markWhole();
    return true;
}

bool AviWriter::writeFrame(const uint8_t* frame, int64_t) {
    if (!frame || !writeSample(frame)) return false;
    ++frames_;
    return true;
}

bool AviWriter::writeEmpty() { return writeSample(nullptr); }

bool AviWriter::writeSample(const uint8_t* frame) {
    // After any write failure, all further samples are refused.
    if (!ctx_ || failed_) return false;
    announce(samples_);
    // A null frame with size 0 makes an empty sample. Because pts counts empty samples too, later
    // frames keep their place in time.
    packet_->data = const_cast<uint8_t*>(frame);
    packet_->size = frame ? int(frameBytes(width_, height_)) : 0;
    packet_->stream_index = 0;
    packet_->pts = packet_->dts = int64_t(samples_);
    packet_->duration = 1;
    packet_->flags = AV_PKT_FLAG_KEY;
    const int ret = av_write_frame(ctx_, packet_);
    // The packet stops pointing at the caller's buffer once the write returns.
    packet_->data = nullptr;
    packet_->size = 0;
    if (ret < 0 || !file_.flush()) return failWrite("cannot write a frame");
    // Only a flushed sample moves the whole end forward.
    file_.markWhole();
    ++samples_;
    return true;
}

bool AviWriter::failWrite(const char* what) {
    failed_ = true;
    error_ = std::string(what) + ": " + (file_.failure().empty() ? "write error" : file_.failure());
    return false;
}

bool AviWriter::findHeaderFields() {
    // RIFF 'AVI ' > LIST 'hdrl' > avih, LIST 'strl' > strh, LIST 'odml' > dmlh
    uint8_t h[12];
    if (!file_.readAt(0, h, 12) || !isTag(h, "RIFF") || !isTag(h + 8, "AVI ")) return false;
    uint64_t pos = 12;
    if (!file_.readAt(pos, h, 12) || !isTag(h, "LIST") || !isTag(h + 8, "hdrl")) return false;
    const uint64_t hdrlEnd = chunkEnd(pos, le32(h + 4));
    pos += 12;
    uint64_t listEnd = hdrlEnd;
    // The scan stays within hdrl. A LIST is entered by skipping only its 12-byte head, while any
    // other chunk is skipped whole.
    while (pos + 8 <= listEnd) {
        if (!file_.readAt(pos, h, 8)) return false;
        const uint32_t size = le32(h + 4);
        if (isTag(h, "LIST")) {
            // Descend into strl and odml: their chunks are searched as well.
            pos += 12;
            continue;
        }
        // Offsets into the chunk data: avih has microseconds per frame at 0 and total frames at
        // 16; strh has scale at 20, rate at 24 and length at 32; dmlh has total frames at 0.
        if (isTag(h, "avih")) avihFrames_ = pos + 8 + 16, avihUsecPerFrame_ = pos + 8;
        if (isTag(h, "strh") && !strhLength_) strhLength_ = pos + 8 + 32, strhScale_ = pos + 8 + 20;
        if (isTag(h, "dmlh")) dmlhFrames_ = pos + 8;
        pos = chunkEnd(pos, size);
    }
    // dmlh is optional; avih and strh are required.
    return avihFrames_ && strhLength_;
}

bool AviWriter::patchHeaders(uint64_t dataEnd) {
    // The open segment is the last RIFF reachable by following the sizes:
    // a segment whose size points at the end of the frames (placeholder or
    // an earlier checkpoint) has nothing after it but its own chunks.
    uint8_t h[12];
    uint64_t riff = 0;
    // Segment sizes are followed from offset 0 until one is still a placeholder, or until no
    // further RIFF starts before dataEnd.
    for (;;) {
        if (!file_.readAt(riff, h, 12) || !isTag(h, "RIFF")) return false;
        const uint32_t size = le32(h + 4);
        if (size == kPlaceholder) break;
        const uint64_t next = chunkEnd(riff, size);
        uint8_t tag[4];
        if (next >= dataEnd || !file_.readAt(next, tag, 4) || !isTag(tag, "RIFF")) break;
        riff = next;
    }
    uint64_t movi = 0;
    // The top-level chunks of that segment are walked to find its movi list.
    for (uint64_t pos = riff + 12; pos + 12 <= dataEnd;) {
        if (!file_.readAt(pos, h, 12)) return false;
        if (isTag(h, "LIST") && isTag(h + 8, "movi")) {
            movi = pos;
            break;
        }
        pos = chunkEnd(pos, le32(h + 4));
    }
    if (!movi) return false;
    // The counts include empty samples and saturate at 32 bits. As a size example, with riff at 0,
    // movi at 8000 and dataEnd 108008, movi gets 100000 and the RIFF gets 108000.
    const uint32_t frames = uint32_t(std::min<uint64_t>(samples_, 0xFFFFFFFFu));
    // The sizes only grow and each covers whole chunks, so a crash between
    // two of these writes still leaves a consistent file.
    bool ok = file_.writeU32At(movi + 4, uint32_t(dataEnd - movi - 8)) &&
              file_.writeU32At(riff + 4, uint32_t(dataEnd - riff - 8));
    // avih is patched only while the first segment is open; after that its count stays as it was,
    // while strh and dmlh keep growing.
    if (riff == 0) ok = ok && file_.writeU32At(avihFrames_, frames);
    ok = ok && file_.writeU32At(strhLength_, frames);
    if (dmlhFrames_) ok = ok && file_.writeU32At(dmlhFrames_, frames);
    return ok;
}

bool AviWriter::checkpoint() {
    if (!ctx_ || failed_) return false;
    // The flush comes first, so file_.end() covers every byte the muxer has produced.
    if (!file_.flush()) return failWrite("cannot write");
    if (!patchHeaders(file_.end())) {
        // A header failure sets the message but not failed_, so later frames are still accepted.
        error_ = "cannot update the AVI header";
        return false;
    }
    return true;
}

void AviWriter::setRate(FrameRate rate) {
    // A rate with a zero term, or one equal to the current rate, is ignored.
    if (rate.rate == 0 || rate.scale == 0 || (rate.rate == rate_.rate && rate.scale == rate_.scale)) return;
    rate_ = rate;
    rateChanged_ = true;
    // The rate is written now only while the file is open and healthy; rateChanged_ makes close()
    // write it again after the trailer.
    if (ctx_ && !failed_ && file_.flush()) writeRate();
}

bool AviWriter::writeRate() {
    // Rounded to the nearest microsecond: scale 1 and rate 30 give (1000000 + 15) / 30 = 33333.
    const auto usPerFrame =
        uint32_t(std::min<uint64_t>((uint64_t{1000000} * rate_.scale + rate_.rate / 2) / rate_.rate, 0xFFFFFFFFu));
    return file_.writeU32At(avihUsecPerFrame_, usPerFrame) && file_.writeU32At(strhScale_, rate_.scale) &&
           file_.writeU32At(strhScale_ + 4, rate_.rate);
}

bool AviWriter::close() {
    if (!ctx_) return false;
    // After an earlier failure, the trailer is skipped and the file goes straight to the cut.
    bool ok = !failed_;
    if (ok) {
        const int ret = av_write_trailer(ctx_);
        ok = ret >= 0 && file_.flush();
        if (!ok) failWrite("cannot finish the AVI file");
        // The muxer wrote the rate it was opened with.
        else if (rateChanged_ && !writeRate())
            ok = fail("cannot write the frame rate", AVERROR(errno));
    }
    // Without room for the index: the frames written stay readable as after
    // a crash.
    if (!ok && file_.cutToWhole()) patchHeaders(file_.wholeEnd());
    // release() runs on every path, so a failed close still frees the muxer and closes the file.
    release();
    return ok;
}

void AviWriter::release() {
    if (ctx_) {
        avformat_free_context(ctx_);
        ctx_ = nullptr;
    }
    av_packet_free(&packet_);
    file_.close();
    // findHeaderFields() keeps only the first strh and reports missing fields as zero, so every
    // offset must start at zero for the next open().
    avihFrames_ = avihUsecPerFrame_ = strhLength_ = strhScale_ = dmlhFrames_ = 0;
}

}  // namespace tarn::media
