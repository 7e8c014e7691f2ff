/*
 * These functions write one still file from the camera each. writeRawDng saves a raw frame that
 * was already grabbed as a DNG, stamped with the library's frame info. grabAverageTiff averages
 * several colour frames into a 16-bit TIFF. grabPicture saves one colour frame as a PNG or JPEG.
 * Each returns 0 and fills summary, or prints to stderr and returns 1. When the orientation bit is
 * set, the output picture's width and height are swapped.
 */
#include "still_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera_stamp.h"
#include "dng_writer.h"
#include "frame_averager.h"
#include "status_text.h"
#include "still_writer.h"
#include "tiff16_writer.h"
#include "video_writer.h"

namespace tarncam {

namespace {

// Shared exit for any writer that fails: it prints the writer's error text and gives exit status
// 1.
int failWrite(const std::string& error) {
    std::fprintf(stderr, "tarncam: cannot write %s\n", error.c_str());
    return 1;
}

}  // namespace

int writeRawDng(CameraHandle handle, const CapInfo& cap, const GrabOptions& o, const std::string& path,
                std::string& summary) {
    tarn::media::RawStill still;
    still.mosaic = cap.Buffer;
    // When the orientation bit is set, the sides swap: a 1920 x 1080 frame becomes a still 1080
    // wide and 1920 high.
    const bool transposed = cap.Control & QN_CONTROL_ORIENTATION;
    still.width = transposed ? o.frameHeight() : o.frameWidth();
    still.height = transposed ? o.frameWidth() : o.frameHeight();
    still.blueFirst = cap.Control & QN_CONTROL_PHASE;
    still.flipped = cap.Control & QN_CONTROL_FLIP;
    still.software = "tarncam";
    char serial[QN_SERIAL_BUFFER_SIZE] = {};
    // The serial is optional. If the query fails, still.serial is left as it was and the DNG is
    // still written.
    if (QN_Usb2GetSerial(handle, serial) == QN_STATUS_OK) still.serial = serial;
    // No preview runs here: the library's last frame is the one just taken.
    QN_FrameInfo info{};
    info.StructSize = sizeof info;
    // No file is written without frame info, because both the stamp and the sequence number in the
    // summary come from it.
    if (QN_Usb2GetFrameInfo(handle, &info) != QN_STATUS_OK) {
        std::fprintf(stderr, "tarncam: the library does not describe the frame\n");
        return 1;
    }
    still.stamp = tarn::media::stampOf(info);
    std::string error;
    if (!tarn::media::writeDng(path, still, error)) return failWrite(error);
    char text[96];
    std::snprintf(text, sizeof text, "%u x %u raw %s mosaic, frame %llu", still.width, still.height,
                  still.blueFirst ? "BGGR" : "RGGB", static_cast<unsigned long long>(info.Sequence));
    summary = text;
    return 0;
}

int grabAverageTiff(CameraHandle handle, const GrabOptions& o, const std::string& path, std::string& summary) {
    const uint32_t w = o.frameWidth(), h = o.frameHeight();
    const bool transposed = o.cap.Control & QN_CONTROL_ORIENTATION;
    const uint32_t pw = transposed ? h : w, ph = transposed ? w : h;
    // The scratch buffers are sized from the unrotated w and h. This gives the same pixel count as
    // pw times ph.
    const size_t pixels = size_t(w) * h;
    std::vector<unsigned char> raw(pixels), rgb(pixels * 3);
    std::vector<uint16_t> out(pixels * 3);
    tarn::media::FrameAverager average;
    // The accumulator is sized to one RGB frame's bytes. If that fails, the function returns
    // before grabbing anything.
    if (!average.reserve(rgb.size())) {
        std::fprintf(stderr, "tarncam: not enough memory to average the frames\n");
        return 1;
    }
    if (o.clearView) QN_Usb2ClearView(handle, 1);
    // An average of 0 counts as 1, so at least one frame is always taken.
    const uint32_t count = o.average ? o.average : 1;
    for (uint32_t k = 0; k < count; ++k) {
        // Each pass works on a copy of o.cap whose Buffer points at the scratch raw buffer, so o
        // itself is never changed.
        CapInfo cap = o.cap;
        cap.Buffer = raw.data();
        // Any failed frame ends the whole average and no file is written.
        if (const int status = QN_Usb2GetRgbData(handle, &cap, rgb.data()); status != QN_STATUS_OK) {
            std::fprintf(stderr, "tarncam: no frame %u of %u: %s\n", k + 1, count, statusText(status));
            return 1;
        }
        average.add(rgb.data());
    }
    average.average16(out.data());
    std::string error;
    const std::string description = "average of " + std::to_string(count) + " frames, 16 bits per channel";
    // Rows are pw times 3 samples long. For example, pw 1080 gives 3240 uint16 values per row.
    if (!tarn::media::writeTiff16(path, out.data(), pw, ph, size_t(pw) * 3, description, "tarncam", error))
        return failWrite(error);
    char text[112];
    std::snprintf(text, sizeof text, "%u x %u colour picture, 16 bits per channel, average of %u frame%s", pw, ph,
                  count, count == 1 ? "" : "s");
    summary = text;
    return 0;
}

int grabPicture(CameraHandle handle, const GrabOptions& o, StillKind kind, const std::string& path,
                std::string& summary) {
    const uint32_t w = o.frameWidth(), h = o.frameHeight();
    const bool transposed = o.cap.Control & QN_CONTROL_ORIENTATION;
    const uint32_t pw = transposed ? h : w, ph = transposed ? w : h;
    // The library's pictures: bottom-up rows of 3 bytes a pixel, packed.
    const size_t packed = size_t(pw) * 3, stride = tarn::media::VideoWriter::rowBytes(pw);
    std::vector<unsigned char> raw(size_t(w) * h), rgb(packed * ph), rows(stride * ph);
    if (o.clearView) QN_Usb2ClearView(handle, 1);
    CapInfo cap = o.cap;
    cap.Buffer = raw.data();
    if (const int status = QN_Usb2GetRgbData(handle, &cap, rgb.data()); status != QN_STATUS_OK) {
        std::fprintf(stderr, "tarncam: no frame: %s\n", statusText(status));
        return 1;
    }
    // The writer takes rows at the bitmap stride.
    for (uint32_t y = 0; y < ph; ++y) std::memcpy(&rows[y * stride], &rgb[y * packed], packed);
    tarn::media::StillWriter writer;
    std::string error;
    // Any kind other than Png gives JPEG.
    const auto format = kind == StillKind::Png ? tarn::media::StillFormat::Png : tarn::media::StillFormat::Jpeg;
    // If open fails, write is skipped. Both report their failure through error.
    if (!writer.open(format, pw, ph, error) || !writer.write(rows.data(), path, error)) return failWrite(error);
    summary = std::to_string(pw) + " x " + std::to_string(ph) + " colour picture, " +
              (kind == StillKind::Png ? "PNG" : "JPEG");
    return 0;
}

}  // namespace tarncam
