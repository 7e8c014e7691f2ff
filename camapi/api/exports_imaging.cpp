// Exports of conversion, the operation chain, BMP files, white balance and
// exposure settings.
#include <climits>
#include <span>

#include "api/engine_handle.h"
#include "engine/camera_engine.h"
#include "imaging/bitmap/bmp_file.h"
#include "imaging/control/auto_flash.h"
#include "imaging/kernels/black_white.h"
#include "qn_usb2.h"

using tarn::engine::CameraEngine;
using tarn::engine::fromHandle;

namespace {

// The body of the setters that only store a value.
template <typename F>
int32_t store(CameraHandle handle, F&& set) {
    // An unknown handle gives NULL_HANDLE. Otherwise set runs and the result is OK whatever the
    // setter did, so these setters have no way to report a refused value.
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    set(*engine);
    return QN_STATUS_OK;
}

}  // namespace

extern "C" {

int32_t QN_Usb2GetRgbData(CameraHandle handle, const CapInfo* cap, unsigned char* rgb) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // Source buffer, destination and window are all checked before conversion.
    if (!cap || !cap->Buffer || !rgb || !QN_WindowFits(cap)) return QN_STATUS_BAD_ARGUMENT;
    return engine->getRgbData(*cap, rgb);
}

int32_t QN_Usb2ConvertRawToRgb(CameraHandle handle, const unsigned char* raw, uint32_t width, uint32_t height,
                               unsigned char* rgb, int32_t blue_first) {
    CameraEngine* const engine = fromHandle(handle);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // A null pointer, or a side over INT_MAX / 3 (715827882), returns OK with nothing converted.
    // The bound keeps the int casts below from overflowing.
    if (!raw || !rgb || width > INT_MAX / 3 || height > INT_MAX / 3) return QN_STATUS_OK;
    engine->convertRawToRgb(raw, int(width), int(height), rgb, blue_first != 0);
    return QN_STATUS_OK;
}

int32_t QN_Usb2ConvertRgbToBw(unsigned char* rgb, uint32_t width, uint32_t height, int32_t enable) {
    // Sizes over INT_MAX / 3 return NO_LINK before the int casts; otherwise the status comes from
    // convertRgbToBw. No handle is needed.
    if (width > INT_MAX / 3 || height > INT_MAX / 3) return QN_STATUS_NO_LINK;
    return tarn::imaging::convertRgbToBw(rgb, int(width), int(height), enable);
}

// This and the setters below hand their values straight to the engine's processing settings
// through store.
int32_t QN_Usb2ClearView(CameraHandle h, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setClearView(on); });
}
int32_t QN_Usb2SetGamma(CameraHandle h, const unsigned char* table, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setGammaTable(table, on); });
}
int32_t QN_Usb2SetGammaValue(CameraHandle h, float gamma, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setGammaValue(gamma, on); });
}
int32_t QN_Usb2SetBw(CameraHandle h, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setBlackWhite(on); });
}
int32_t QN_Usb2SharpPreview(CameraHandle h, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setSharpen(on); });
}
int32_t QN_Usb2MeanPreview(CameraHandle h, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setMeanRemoval(on); });
}
int32_t QN_Usb2EmbossPreview(CameraHandle h, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setEmboss(on); });
}
int32_t QN_Usb2EdgeDetectPreview(CameraHandle h, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setEdgeDetect(on); });
}
int32_t QN_Usb2GaussBlurPreview(CameraHandle h, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setGaussBlur(on); });
}
int32_t QN_Usb2SetImageProcess(CameraHandle h, int32_t brightness, int32_t contrast, int32_t hue, int32_t saturation,
                               int32_t on) {
    return store(h,
                 [&](CameraEngine& e) { e.processing().setImageProcess(brightness, contrast, hue, saturation, on); });
}
int32_t QN_Usb2Enhanced(CameraHandle h, uint8_t level, int32_t on) {
    return store(h, [&](CameraEngine& e) { e.processing().setEnhance(level, on); });
}
// The callback and its user pointer are stored together; a null callback is passed on as given.
int32_t QN_Usb2SetFrameCallBack(CameraHandle h, FrameCallback callback, void* user) {
    return store(h, [&](CameraEngine& e) { e.setFrameCallback(callback, user); });
}

int32_t QN_Usb2AddMask(CameraHandle h, const unsigned char* mask, int32_t on) {
    CameraEngine* const engine = fromHandle(h);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    if (!mask) return QN_STATUS_BAD_ARGUMENT;  // the copy needs an image, also when switching off
    // on is passed through as given; the engine keeps its own copy of the mask.
    engine->setMaskImage(mask, on);
    return QN_STATUS_OK;
}

int32_t QN_Usb2RemoveNoisePixel(CameraHandle h, int32_t on) {
    CameraEngine* const engine = fromHandle(h);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // false from setRemoveNoise means no noise map is known, which becomes NO_NOISE_MAP.
    return engine->setRemoveNoise(on != 0) ? QN_STATUS_OK : QN_STATUS_NO_NOISE_MAP;
}

int32_t QN_Usb2AutoFlash(CameraHandle h, const CapInfo* cap, unsigned char* rgb) {
    CameraEngine* const engine = fromHandle(h);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    if (!cap || !rgb) return QN_STATUS_BAD_ARGUMENT;
    // Settings AutoFlash does not accept return its own kRefused status, before any frame is
    // taken.
    if (!tarn::imaging::AutoFlash::accepts(*cap)) return tarn::imaging::AutoFlash::kRefused;
    CameraEngine& e = *engine;
    // The metering shot is taken without decimation: the largest of the two.
    const std::size_t bytes = tarn::imaging::AutoFlash::frameBytes(tarn::imaging::AutoFlash::meteringShot(*cap));
    // The rgb span is sized for the metering shot, so the caller's buffer must hold that many
    // bytes. run supplies each shot's settings, which is why every shot's buffer and window are
    // checked again here.
    return tarn::imaging::AutoFlash::run(*cap, std::span<uint8_t>(rgb, bytes), [&e](const CapInfo& shot, uint8_t* out) {
        if (!shot.Buffer || !QN_WindowFits(&shot)) return int32_t(QN_STATUS_BAD_ARGUMENT);
        return int32_t(e.getRgbData(shot, out));
    });
}

int32_t QN_Usb2SaveFrameAsBmp(CameraHandle h, const CapInfo* cap, unsigned char* rgb, const char* path) {
    CameraEngine* const engine = fromHandle(h);
    if (!engine) return QN_STATUS_NULL_HANDLE;
    // A missing cap, Buffer or rgb returns NO_LINK. A missing path, a bad window, a failed
    // conversion or a failed write returns NULL_HANDLE.
    if (!cap || !cap->Buffer || !rgb) return QN_STATUS_NO_LINK;
    if (!path || !QN_WindowFits(cap)) return QN_STATUS_NULL_HANDLE;
    // rgb is filled first, and a failed conversion returns before any file is opened.
    if (engine->getRgbData(*cap, rgb) != QN_STATUS_OK) return QN_STATUS_NULL_HANDLE;
    const auto header = tarn::imaging::BitmapInfoHeader::forCapInfo(*cap);
    // The converted rows are exactly width x 3 bytes; the file pads them.
    const std::size_t bytes = std::size_t(header.width) * 3 * std::size_t(header.height);
    const auto written = tarn::imaging::BmpFile::writePacked(path, header, std::span<const uint8_t>(rgb, bytes));
    return written == tarn::imaging::BmpFile::WriteResult::Ok ? QN_STATUS_OK : QN_STATUS_NULL_HANDLE;
}

// The three unnamed colour bytes are ignored, and the one-shot controller always gets default
// targets.
int32_t QN_Usb2AWB(CameraHandle h, int32_t start, uint8_t, uint8_t, uint8_t, AwbCallback callback, uint32_t* result) {
    return store(h, [&](CameraEngine& e) {
        auto& c = e.oneShotWhiteBalance();
        // Stopped first: every gain it stored is then reported to the former
        // callback before this returns.
        if (!start) {
            c.stop();
            // This waits for steps already under way, so their results reach the old callback
            // before it is replaced.
            e.waitForControllerSteps();
        }
        // configure runs whether starting or stopping; start follows only for a nonzero start.
        c.configure(tarn::imaging::WhiteBalanceTargets{}, callback, result);
        if (start) c.start();
    });
}
int32_t QN_Usb2SetAwbCallBackFunction(CameraHandle h, uint8_t red, uint8_t green, uint8_t blue, AwbCallback callback,
                                      uint32_t* result) {
    return store(h, [&](CameraEngine& e) {
        // Unlike the one-shot controller, the region controller uses the caller's red, green and
        // blue as its targets.
        e.regionWhiteBalance().configure(tarn::imaging::WhiteBalanceTargets{red, green, blue}, callback, result);
        // The preview's context menu exists for a program that takes the result.
        e.setRegionMenuEnabled(callback != nullptr);
    });
}
int32_t QN_Usb2AutoExposure(CameraHandle h, int32_t start, uint8_t target, AeCallback callback, uint32_t* result) {
    return store(h, [&](CameraEngine& e) {
        // This follows the same order as QN_Usb2AWB: stop and wait for steps in flight, then
        // configure, then start only when asked.
        auto& c = e.oneShotExposure();
        if (!start) {
            c.stop();
            e.waitForControllerSteps();
        }
        c.configure(target, callback, result);
        if (start) c.start();
    });
}
int32_t QN_Usb2SetAeCallBackFunction(CameraHandle h, uint8_t target, AeCallback callback, uint32_t* result) {
    // Only the target and callback are stored; nothing is started here.
    return store(h, [&](CameraEngine& e) { e.regionExposure().configure(target, callback, result); });
}

}  // extern "C"
