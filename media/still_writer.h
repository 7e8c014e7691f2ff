#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace tarn::media {

// Picture files of single frames, chosen by the name's extension.
enum class StillFormat { Bmp, Png, Tiff, Jpeg };

// .bmp, .png, .tif or .tiff (case-insensitive); none for another name
// (JPEG is lossy: it is written only when asked for by name).
std::optional<StillFormat> stillFormatOf(std::string_view path);

// Writes frames (bottom-up BGR rows at the bitmap stride) as picture files
// of one size and format through libavcodec. Each file is written beside
// its name and renamed over it, so a reader never sees half a picture.
// The encoder and the buffers are made once by open().
//
// Not thread-safe: one thread opens and writes.
class StillWriter {
public:
    StillWriter() = default;
    ~StillWriter();
    StillWriter(const StillWriter&) = delete;
    StillWriter& operator=(const StillWriter&) = delete;

    bool open(StillFormat format, uint32_t width, uint32_t height, std::string& error);
    // False with a message (naming the file) when it cannot be written.
    bool write(const uint8_t* frame, const std::string& path, std::string& error);

private:
    void release();

    AVCodecContext* codec_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace tarn::media
