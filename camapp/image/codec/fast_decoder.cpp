/*
 * Decodes the first image of a JPEG or PNG held in memory straight into a Picture, using
 * libjpeg-turbo and libpng's simple reader. decode resets the outputs, does nothing when a stop
 * was already asked, and picks the reader by format. Each reader reads the header and checks the
 * declared size against the pixel limit before it allocates anything. It then writes rows directly
 * into the Picture. Library errors come back as NotHandled, so the general path gets the same
 * bytes. JPEG errors and stops unwind through setjmp/longjmp, and the PNG reader's state is freed
 * by a guard.
 */
#include "image/codec/fast_decoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "image/codec/picture_codec.h"

namespace tarn::app {
namespace {

// mgr must stay the first member: jpegFail casts the library's error pointer back to the whole
// struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Replaces the library's exit on error: it jumps back to the setjmp in decodeJpeg, which cleans up
// and answers NotHandled.
void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings stay quiet; only the data ending early is counted.
void jpegQuiet(j_common_ptr info, int level) {
    // Negative levels are warnings; counting only the early-end ones lets decodeJpeg set
    // incomplete from num_warnings.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) ++info->err->num_warnings;
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The pHYs chunk's pixels per metre, as dots per inch (0 when absent).
void pngResolution(const std::uint8_t* data, std::size_t size, Picture& out) {
    // Starts after the 8-byte PNG signature. Each chunk is 4 length bytes, 4 type bytes, the data
    // and a 4-byte CRC, so the next chunk starts 12 + len bytes on.
    std::size_t pos = 8;
    while (pos + 12 <= size) {
        const std::uint32_t len = be32(data + pos);
        const std::uint8_t* type = data + pos + 4;
        // pHYs must come before the image data, so the search stops there. It also stops at a
        // length that would run past the end.
        if (std::memcmp(type, "IDAT", 4) == 0 || len > size - pos - 12) return;
        if (std::memcmp(type, "pHYs", 4) == 0 && len == 9) {
            const std::uint8_t* p = data + pos + 8;
            // Only unit 1 (the metre) gives a real density; any other unit is an aspect ratio
            // alone and leaves the resolution unset.
            if (p[8] != 1) return;
            // Example: 2835 pixels per metre × 0.0254 = 72.009, which rounds to 72 dpi.
            out.setResolution(int(std::lround(be32(p) * 0.0254)), int(std::lround(be32(p + 4) * 0.0254)));
            return;
        }
        pos += 12 + std::size_t(len);
    }
}

// Frees the simple reader's state on every way out, an exception included.
struct PngImageFree {
    png_image& image;
    ~PngImageFree() { png_image_free(&image); }
};

}  // namespace

FastDecoder::Result FastDecoder::decode(const std::uint8_t* data, std::size_t size, int format, Picture& out,
                                        std::uint64_t pixelLimit, Size* declared, CodecProgress* progress,
                                        bool* incomplete) {
    if (incomplete) *incomplete = false;
    Size seen;
    // Reset first, so a caller sees 0 x 0 when no reader gets as far as a header.
    if (declared) *declared = seen;
    // A stop already asked is left to the caller, which checks it and gives its own text.
    if (progress && progress->stopped()) return Result::NotHandled;
    Result r = Result::NotHandled;
    if (format == PictureCodec::Jpeg) r = decodeJpeg(data, size, out, pixelLimit, seen, progress, incomplete);
    if (format == PictureCodec::Png) r = decodePng(data, size, out, pixelLimit, seen);
    if (declared) *declared = seen;
    return r;
}

FastDecoder::Result FastDecoder::decodeJpeg(const std::uint8_t* data, std::size_t size, Picture& out,
                                            std::uint64_t pixelLimit, Size& declared, CodecProgress* progress,
                                            bool* incomplete) {
    // Anything that is too short or lacks the two leading bytes a JPEG starts with goes to the
    // general path without touching the library.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return Result::NotHandled;
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    jpeg_create_decompress(&info);
    // Returns non-zero when jpegFail or a stop jumps back here. out is cleared because it may hold
    // partly written rows.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        out = Picture{};
        return Result::NotHandled;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The header alone gives the size, so an oversized picture is refused before any pixel memory
    // is taken.
    declared = {info.image_width, info.image_height};
    if (!Picture::fits(declared.width, declared.height, pixelLimit)) {
        jpeg_destroy_decompress(&info);
        return Result::TooLarge;
    }
    // The library's own buffers (a progressive picture keeps every
    // coefficient: two bytes per sample) stay within what a picture of the
    // limit needs; beyond that it fails instead of allocating.
    info.mem->max_memory_to_use = long(std::min<std::uint64_t>(pixelLimit, Picture::kMaxPixels) * 6 + (16 << 20));
    const bool grey = info.num_components == 1;
    // Multi-component JPEGs that are neither YCbCr nor RGB are left to the general path.
    if (!grey && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&info);
        return Result::NotHandled;
    }
    // The turbo extension JCS_EXT_BGR writes blue, green, red bytes, the order of the Picture's
    // 24-bit rows.
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    out.reshape(int(info.output_width), int(info.output_height), grey ? 8 : 24);
    if (!out.isValid()) {
        jpeg_destroy_decompress(&info);
        return Result::NoMemory;
    }
    if (grey) out.setGreyPalette();
    // Up to 8 row pointers into out per call, so the decoder writes in place with no copy.
    // Progress is reported once per batch.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[8];
        int n = 0;
        for (; n < 8 && info.output_scanline + n < info.output_height; ++n)
            rows[n] = out.row(int(info.output_scanline) + n);
        jpeg_read_scanlines(&info, rows, JDIMENSION(n));
        // A stop takes the same way out as an error: the picture is dropped and NotHandled
        // returned, and the caller sees the stop.
        if (progress && !progress->report(info.output_scanline, info.output_height)) longjmp(err.jump, 1);
    }
    // Unit 1 is per inch and unit 2 per centimetre (28 × 2.54 = 71.12, so 71 dpi). Any other unit
    // leaves the resolution unset.
    if (info.saw_JFIF_marker && info.density_unit == 1)
        out.setResolution(info.X_density, info.Y_density);
    else if (info.saw_JFIF_marker && info.density_unit == 2)
        out.setResolution(int(std::lround(info.X_density * 2.54)), int(std::lround(info.Y_density * 2.54)));
    jpeg_finish_decompress(&info);
    // Set only after every row was read; the library fills the rows past the early end itself.
    if (incomplete) *incomplete = err.mgr.num_warnings > 0;
    jpeg_destroy_decompress(&info);
    return Result::Decoded;
}

FastDecoder::Result FastDecoder::decodePng(const std::uint8_t* data, std::size_t size, Picture& out,
                                           std::uint64_t pixelLimit, Size& declared) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Declared after image, so it is destroyed on each return below, and so is the reader's state.
    const PngImageFree release{image};
    // A header the simple reader cannot parse goes to the general path.
    if (!png_image_begin_read_from_memory(&image, data, size)) return Result::NotHandled;
    declared = {image.width, image.height};
    if (!Picture::fits(declared.width, declared.height, pixelLimit)) return Result::TooLarge;
    // Palette and 16-bit pictures keep the general path (indexed pixels, exact
    // scaling); so does anything the simple reader would convert.
    if ((image.format & PNG_FORMAT_FLAG_COLORMAP) || (image.format & PNG_FORMAT_FLAG_LINEAR) || image.width > 65535 ||
        image.height > 65535)
        return Result::NotHandled;
    const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    const bool grey = !(image.format & PNG_FORMAT_FLAG_COLOR);
    const int w = int(image.width), h = int(image.height);
    if (!alpha) {
        // Asking for grey or BGR makes the reader convert straight into out's rows, with out's
        // stride as the row step.
        image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
        out.reshape(w, h, grey ? 8 : 24);
        if (!out.isValid()) return Result::NoMemory;
        if (grey) out.setGreyPalette();
        if (!png_image_finish_read(&image, nullptr, out.bits(), png_int_32(out.stride()), nullptr)) {
            out = Picture{};
            return Result::NotHandled;
        }
    } else {
        image.format = PNG_FORMAT_BGRA;
        // Alpha pictures are read packed as BGRA (stride 0 means rows with no padding) and then
        // split. Colour goes to the 24-bit rows and alpha to the separate plane. Example: width 2
        // gives 8 bytes per buffer row.
        std::vector<std::uint8_t> buf(std::size_t(w) * h * 4);
        if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return Result::NotHandled;
        out.reshape(w, h, 24);
        if (!out.isValid()) return Result::NoMemory;
        out.setAlphaEnabled(true);
        const std::uint8_t* s = buf.data();
        for (int y = 0; y < h; ++y) {
            std::uint8_t* d = out.row(y);
            std::uint8_t* a = out.alphaRow(y);
            for (int x = 0; x < w; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                a[x] = s[3];
            }
        }
    }
    // Read from the raw chunk bytes after decoding; absent or unusable pHYs leaves the resolution
    // unset.
    pngResolution(data, size, out);
    return Result::Decoded;
}

}  // namespace tarn::app
