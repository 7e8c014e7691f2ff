/*
 * Writes a 16-bit RGB TIFF through TiffFile. The tags are set first. Each output row is then built
 * from the input row at the mirrored height, with blue and red swapped. commit() either moves the
 * finished file into place or reports the first error.
 */
#include "tiff16_writer.h"

#include <tiffio.h>

#include <vector>

#include "tiff_file.h"

namespace tarn::media {

bool writeTiff16(const std::string& path, const uint16_t* bgr, uint32_t width, uint32_t height, size_t stride,
                 const std::string& description, const std::string& software, std::string& error) {
    // stride counts uint16_t values, not bytes, and a row needs three values for each pixel.
    if (!bgr || width == 0 || height == 0 || stride < size_t(width) * 3) {
        error = path + ": no picture to write";
        return false;
    }
    TiffFile file;
    if (!file.open(path)) {
        error = file.error();
        return false;
    }
    TIFF* t = file.handle();
    const bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
                    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
                    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0)) &&
                    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.c_str()) &&
                    TIFFSetField(t, TIFFTAG_SOFTWARE, software.c_str());
    // When ok is false no rows are written, but commit() still runs and, with an error recorded,
    // leaves no file.
    if (!ok) file.fail("cannot set the TIFF tags");
    std::vector<uint16_t> row(size_t(width) * 3);
    for (uint32_t y = 0; ok && y < height; ++y) {
        // Example: with height 100, output row 0 comes from input row 99, and row 99 from input
        // row 0.
        const uint16_t* in = bgr + size_t(height - 1 - y) * stride;
        for (size_t x = 0; x < width; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
        // Rows go out in order 0, 1, 2 …, as libtiff requires for uncompressed scanline writing.
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
            file.fail("cannot write the picture");
            break;
        }
    }
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace tarn::media
