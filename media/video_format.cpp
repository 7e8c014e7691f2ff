/*
 * Maps file names to recording formats and derived names: case-insensitive extension tests, the
 * sidecar and series paths, the writer to build for each format, and a check on the frame size and
 * rate a writer can take.
 */
#include "video_format.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "avi_writer.h"
#include "encoded_writer.h"
#include "video_writer.h"

namespace tarn::media {

bool endsWithExtension(std::string_view path, std::string_view ext) {
    // The path must be longer than the extension, so ".avi" alone does not match. Only the path is
    // lowered; ext must already be lower case.
    if (path.size() <= ext.size()) return false;
    const auto tail = path.substr(path.size() - ext.size());
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != ext[i]) return false;
    return true;
}

std::optional<VideoFormat> videoFormatOf(std::string_view path) {
    for (auto f : {VideoFormat::Avi, VideoFormat::Mkv, VideoFormat::Mp4})
        if (endsWithExtension(path, extensionOf(f))) return f;
    return std::nullopt;
}

const char* extensionOf(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mkv:
            return ".mkv";
        case VideoFormat::Mp4:
            return ".mp4";
        case VideoFormat::Avi:
            // Avi falls through to the final return.
            break;
    }
    return ".avi";
}

std::string frameLogPathFor(const std::string& path) { return path + ".frames.csv"; }

std::string numberedPath(const std::string& path, uint64_t n) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot counts only after the last slash and not as the first character of the name:
    // "dir/.cfg" gives "dir/.cfg0003".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    char number[24];
    // Four digits at least; larger numbers widen, so n = 12345 gives NAME12345.png.
    std::snprintf(number, sizeof number, "%04llu", static_cast<unsigned long long>(n));
    return hasExt ? path.substr(0, dot) + number + path.substr(dot) : path + number;
}

std::unique_ptr<VideoWriter> makeVideoWriter(VideoFormat format) {
    // Avi gets the uncompressed writer; Mkv and Mp4 share the encoding writer.
    if (format == VideoFormat::Avi) return std::make_unique<AviWriter>();
    return std::make_unique<EncodedWriter>(format);
}

bool streamFormatFits(uint32_t width, uint32_t height, FrameRate rate, std::string& error) {
    // Each side may be at most 16384. Rate and scale must be nonzero and fit in a signed 32-bit
    // value.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || rate.rate == 0 || rate.scale == 0 ||
        rate.rate > INT32_MAX || rate.scale > INT32_MAX) {
        error = "bad stream format";
        return false;
    }
    return true;
}

}  // namespace tarn::media
