/*
 * Writes one raw sensor frame as a single-strip, uncompressed 8-bit CFA DNG through libtiff, and
 * builds the settings text stored as its image description. writeDng checks the frame, opens the
 * file through TiffFile, sets every tag in one short-circuited chain and writes the mosaic as
 * strip 0. TiffFile's commit then gives the outcome, including any failure noted earlier through
 * fail. The camera identity, colour matrix and illuminant are fixed constants, and black level 0
 * with white level 255 spans the full 8-bit range.
 */
#include "dng_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "tiff_file.h"

namespace tarn::media {

namespace {

constexpr const char* kMake = "ORVEL";
constexpr const char* kModel = "ZAD USB 2.0";

// The camera's colour response is not measured; its colours are taken as
// linear sRGB, so this is the XYZ (D65) to linear sRGB matrix.
constexpr float kColorMatrix[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                                   0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
constexpr uint16_t kD65 = 21;

// TIFF's DateTime ("YYYY:MM:DD HH:MM:SS", local time).
std::string tiffTime(int64_t realtimeNs) {
    // A stamp of zero or less falls back to the current time; the division truncates to whole
    // seconds, so 1.9 s gives 1.
    const std::time_t t = realtimeNs > 0 ? std::time_t(realtimeNs / 1000000000) : std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's tm instead of the shared static one localtime uses.
    localtime_r(&t, &tm);
    char text[32];
    // The formatted text is always 19 characters, well within the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm);
    return text;
}

}  // namespace

std::string describeRawStill(const FrameStamp& s) {
    char text[256];
    // Ten numeric fields of at most 20 digits each fit easily in 256 bytes, and snprintf would
    // truncate rather than overrun.
    std::snprintf(text, sizeof text,
                  "exposure=%u gain=%u,%u,%u x=%u y=%u decimation=%u triggered=%d sequence=%" PRIu64
                  " realtime_ns=%" PRId64,
                  s.exposure, s.gain[0], s.gain[1], s.gain[2], s.xOffset, s.yOffset, s.decimation, s.triggered ? 1 : 0,
                  s.sequence, s.realtimeNs);
    return text;
}

bool writeDng(const std::string& path, const RawStill& still, std::string& error) {
    TiffFile file;
    // Checked before open, so this case returns without TiffFile touching the path.
    if (!still.mosaic || still.width == 0 || still.height == 0) {
        error = path + ": no frame to write";
        return false;
    }
    if (!file.open(path)) {
        error = file.error();
        return false;
    }
    TIFF* t = file.handle();
    static const uint8_t dngVersion[4] = {1, 4, 0, 0}, backward[4] = {1, 1, 0, 0};
    static const uint16_t repeat[2] = {2, 2}, blackRepeat[2] = {1, 1};
    static const uint8_t planeColours[3] = {0, 1, 2};
    // 0 red, 1 green, 2 blue, for the 2 x 2 cell from row 0, column 0.
    static const uint8_t redFirst[4] = {0, 1, 1, 2}, blueFirst[4] = {2, 1, 1, 0};
    static const float black[1] = {0.0f}, neutral[3] = {1.0f, 1.0f, 1.0f};
    static const uint32_t white[1] = {255};
    const std::string model = std::string(kMake) + " " + kModel;
    // Without a serial, the unique model is the plain make-and-model text; with one, it names the
    // single unit.
    const std::string unique = still.serial.empty() ? model : std::string(kMake) + " ZAD " + still.serial;
    // dcraw and LibRaw read 512 bytes of the description whatever its length,
    // and fail at the end of the file: padded, it always holds them.
    std::string description = describeRawStill(still.stamp);
    // 511 characters plus the terminating NUL that libtiff stores with an ASCII tag make exactly
    // 512 bytes; longer text is kept whole, since max never shrinks it.
    description.resize(std::max<size_t>(description.size(), 511), ' ');
    const std::string when = tiffTime(still.stamp.realtimeNs);

    // Each TIFFSetField returns nonzero on success and && stops at the first failure, so ok says
    // whether all tags were set. The parenthesised || lets an empty serial pass without setting
    // the serial tag.
    bool ok =
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(t, TIFFTAG_IMAGEWIDTH, still.width) &&
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, still.height) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) && TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA) &&
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        // The picture as the application shows it: a flipped frame upside down.
        TIFFSetField(t, TIFFTAG_ORIENTATION, still.flipped ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT) &&
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, still.height) && TIFFSetField(t, TIFFTAG_MAKE, kMake) &&
        TIFFSetField(t, TIFFTAG_MODEL, model.c_str()) && TIFFSetField(t, TIFFTAG_SOFTWARE, still.software.c_str()) &&
        TIFFSetField(t, TIFFTAG_DATETIME, when.c_str()) &&
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.c_str()) &&
        TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, repeat) &&
        TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, still.blueFirst ? blueFirst : redFirst) &&
        TIFFSetField(t, TIFFTAG_DNGVERSION, dngVersion) && TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, backward) &&
        TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, unique.c_str()) &&
        (still.serial.empty() || TIFFSetField(t, TIFFTAG_CAMERASERIALNUMBER, still.serial.c_str())) &&
        TIFFSetField(t, TIFFTAG_CFAPLANECOLOR, 3, planeColours) && TIFFSetField(t, TIFFTAG_CFALAYOUT, 1) &&
        TIFFSetField(t, TIFFTAG_BLACKLEVELREPEATDIM, blackRepeat) && TIFFSetField(t, TIFFTAG_BLACKLEVEL, 1, black) &&
        TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, white) && TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, kColorMatrix) &&
        TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, kD65) &&
        // The camera's gains already balance the picture.
        TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    if (!ok) file.fail("cannot set the DNG tags");
    // Multiplied as tmsize_t so large dimensions cannot overflow uint32_t; one byte per sample and
    // one strip for all rows, e.g. 1024 x 768 gives 786432 bytes.
    const tmsize_t bytes = tmsize_t(still.width) * tmsize_t(still.height);
    // The const_cast only meets libtiff's non-const parameter. The write is skipped once a tag has
    // failed, and a short write marks the file failed.
    if (ok && TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(still.mosaic), bytes) != bytes)
        file.fail("cannot write the frame");
    // commit runs on both paths, so a failure recorded by fail surfaces here as the error text.
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace tarn::media
