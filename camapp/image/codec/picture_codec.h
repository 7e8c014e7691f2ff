#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/codec/codec_progress.h"
#include "image/picture/picture.h"

namespace tarn::app {

// Image files by format code. Reading takes the format from the file's first
// bytes and the name's extension only where they do not tell; writing from
// the extension:
// 1 bmp, 2 gif, 3 jpg/jpeg, 4 png, 5 ico, 6 tif/tiff, 7 tga, 8 pcx, 9 wbmp,
// 10 wmf/emf, 11 jp2/j2k, 12 jpc/j2c, 13 pgx, 14 pnm/pgm/ppm, 15 ras; 0 none.
// Files are read and written by this class (never by the imaging library
// from a name), so a name cannot select another coder or frame. Errors come
// back as the imaging library's text. Thread-safe: no shared state.
//
// Reading checks the size a file declares before anything is allocated: a
// picture over pixelLimit() pixels is refused with a text naming the file and
// its size, and memory the system refuses ends the read with a text, never
// with an exception.
//
// Reading and writing take an optional progress: it is advanced as the work
// goes, and a stop asked on it ends the work early with false and the text
// kStoppedText (a write then leaves the file as it was).
class PictureCodec {
public:
    enum Format {
        None = 0,
        Bmp = 1,
        Gif,
        Jpeg,
        Png,
        Ico,
        Tiff,
        Tga,
        Pcx,
        Wbmp,
        Wmf,
        Jp2,
        Jpc,
        Pgx,
        Pnm,
        Ras,
    };

    // The lower-cased text after the last "." of the path (empty when the
    // last path component has none), and its format code.
    static std::string extension(const std::string& path);
    static int formatFromPath(const std::string& path);
    // The format the first bytes announce (None when they announce none this
    // class reads, or the format has no signature, as TGA and WBMP).
    static int formatFromContent(const std::uint8_t* data, std::size_t size);
    // Extensions of the formats that can be written, in the table's order
    // (one per format: "bmp", "gif", "jpg", ...).
    static std::vector<std::string> writableExtensions();
    // The imaging library's coder name for a code ("" for 0 or unknown).
    static const char* coderName(int format);

    static constexpr const char* kStoppedText = "stopped";

    // The most pixels a picture read may have (Picture::kMaxPixels unless
    // lowered); the imaging library's resource limits follow it.
    static std::uint64_t pixelLimit();
    static void setPixelLimit(std::uint64_t pixels);

    // Image `frame` (0 = the first) of the file, read with the coder of the
    // format its content announces, else `format` (from its name). With
    // `count`, also the number of images the file holds. With `incomplete`,
    // whether the file ended before the picture did (the rest is filled in).
    static bool load(const std::string& path, int format, Picture& out, std::string& error, int frame = 0,
                     CodecProgress* progress = nullptr, int* count = nullptr, bool* incomplete = nullptr);
    // The same from bytes in memory (a BMP block, a clipboard bitmap), with
    // the format as given.
    static bool decode(const std::uint8_t* data, std::size_t size, int format, Picture& out, std::string& error,
                       int frame = 0, CodecProgress* progress = nullptr, bool* incomplete = nullptr);
    // Number of images in the file (0 when it cannot be read).
    static int imageCount(const std::string& path, int format);

    // Writes the picture (alpha kept where the format can hold it, the
    // resolution stored). The bytes go to a new file in the same folder that
    // then takes the name's place, so a failed or stopped write leaves the
    // old file whole and no partial file behind.
    static bool save(const Picture& picture, const std::string& path, int format, std::string& error,
                     CodecProgress* progress = nullptr);
    static bool encode(const Picture& picture, int format, std::string& bytes, std::string& error,
                       CodecProgress* progress = nullptr);
};

}  // namespace tarn::app
