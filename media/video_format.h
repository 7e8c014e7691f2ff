#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::media {

// Frames per second as a fraction, rate / scale: 25 / 1, 1000000 / 10571.
struct FrameRate {
    uint32_t rate = 1, scale = 1;
    double perSecond() const { return scale ? double(rate) / scale : 0.0; }
};

// The recording formats, chosen by the file name's extension.
enum class VideoFormat {
    Avi,  // .avi: uncompressed BGR24
    Mkv,  // .mkv: FFV1, lossless
    Mp4,  // .mp4: H.264, fragmented
};

// The format a file name asks for (case-insensitive); none for another
// extension.
std::optional<VideoFormat> videoFormatOf(std::string_view path);

// Whether path ends in ext (lower case, with its dot), in any case.
bool endsWithExtension(std::string_view path, std::string_view ext);
// ".avi", ".mkv", ".mp4"
const char* extensionOf(VideoFormat format);
// The sidecar beside a recording: NAME.EXT.frames.csv for NAME.EXT, so
// that take.avi and take.mkv never share one.
std::string frameLogPathFor(const std::string& path);

// Whether a writer can take frames of this size at this rate; else false
// with the reason in error.
bool streamFormatFits(uint32_t width, uint32_t height, FrameRate rate, std::string& error);

// NAME0007.EXT for NAME.EXT and n = 7: the files of a series.
std::string numberedPath(const std::string& path, uint64_t n);

}  // namespace tarn::media
