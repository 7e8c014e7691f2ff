/* TARNAPI: the SDK of the ORVEL ZAD USB 2.0 colour camera.
 *
 * Plain C: usable from C, C++ and ctypes. Every export returns a signed 32-bit
 * status, 0 for success (QN_STATUS_* below).
 *
 * Calling order: QN_Usb2Init, then registrations and settings, then (with the
 * preview) QN_Usb2Start ... QN_Usb2Stop from one thread, then QN_Usb2Uninit.
 * A failed QN_Usb2Init or QN_Usb2InitSerial leaves the handle variable null
 * (since 1.5; before, it could hold a half-built engine to be passed to
 * QN_Usb2Uninit, which now answers 1 for the null handle and does no harm).
 *
 * Handles: a handle is a number the library hands out, never reused. A
 * closed handle (after QN_Usb2Uninit) or one the library never gave gets 1
 * (QN_STATUS_NULL_HANDLE) from every export, however long it is kept.
 *
 * Threads: exports are meant for one controlling thread. Setters may be called
 * while frames flow; the capture thread picks the value up at its next frame.
 * All camera traffic of one handle is serialised inside the library.
 * Callbacks run on library threads and may call any export except
 * QN_Usb2Stop, QN_Usb2Uninit and QN_Usb2Pause, which answer 255 there. No
 * lock of the library is held while a callback runs; return promptly.
 */
#ifndef QN_USB2_H
#define QN_USB2_H

#include <stdint.h>

/* Version of this interface: the minor number grows with every addition. */
#define QN_USB2_VERSION_MAJOR 1
#define QN_USB2_VERSION_MINOR 5
#define QN_USB2_VERSION ((QN_USB2_VERSION_MAJOR << 16) | QN_USB2_VERSION_MINOR)

#if defined(_WIN32)
#define QN_USB2_API __declspec(dllimport)
#elif defined(__GNUC__)
#define QN_USB2_API __attribute__((visibility("default")))
#else
#define QN_USB2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define QN_STATUS_OK 0
#define QN_STATUS_NULL_HANDLE 1  /* null, closed or unknown handle; also: out of memory, file or capture failure */
#define QN_STATUS_NO_LINK 2      /* also: null argument for some exports */
#define QN_STATUS_BAD_ARGUMENT 5 /* handle variable not null, null buffer, settings refused */
#define QN_STATUS_NO_PREVIEW 7
#define QN_STATUS_UNSUPPORTED_OS 8
#define QN_STATUS_NO_CAMERA 9
#define QN_STATUS_NO_SERIAL 11
#define QN_STATUS_SERIAL_UNKNOWN 12 /* QN_Usb2InitSerial: no attached camera has this serial (since 1.5) */
#define QN_STATUS_IN_USE 13         /* QN_Usb2InitSerial: another handle or process holds it (since 1.5) */
#define QN_STATUS_PREVIEW_RUNNING 15
#define QN_STATUS_NOT_PAUSED 16
#define QN_STATUS_REFUSED 255
#define QN_STATUS_SIZE_MISMATCH 4105   /* the camera announced another data size */
#define QN_STATUS_TRANSFER_FAILED 4108 /* a transfer failed, timed out or came short */
#define QN_STATUS_NOT_OPEN 4110        /* the camera is not open */
#define QN_STATUS_NO_NOISE_MAP (-1)

/* Bits of CapInfo.Control. */
#define QN_CONTROL_ORIENTATION 0x80u /* transpose: Height becomes the row length */
#define QN_CONTROL_PHASE 0x40u       /* colour phase: red and blue exchanged */
#define QN_CONTROL_FLIP 0x20u        /* top-down RGB rows */
#define QN_CONTROL_DECIMATION 0x18u  /* 00 = 1, 01 = 4, 10 = 8, 11 = 2 */
#define QN_CONTROL_FLASH 0x01u

/* Bit 0 of CapInfo.Mode: take the frame on the camera's external trigger. */
#define QN_MODE_EXTERNAL_TRIGGER 0x1u

/* Largest frame: the sensor, 2048 x 1536 samples. */
#define QN_SENSOR_WIDTH 2048u
#define QN_SENSOR_HEIGHT 1536u
#define QN_MAX_RAW_BYTES (QN_SENSOR_WIDTH * QN_SENSOR_HEIGHT)
#define QN_MAX_RGB_BYTES (3u * QN_MAX_RAW_BYTES)
#define QN_SERIAL_BUFFER_SIZE 40

typedef struct CameraEngineOpaque* CameraHandle;

/* Capture settings. The application gives the sensor window; the library
 * divides Width and Height by the decimation factor before use. Width x Height
 * after decimation must lie in 1 .. QN_MAX_RAW_BYTES. */
typedef struct CapInfo {
    unsigned char* Buffer; /* raw-frame destination (Width x Height bytes) */
    uint32_t Height;
    uint32_t Width;
    uint32_t HorizontalOffset; /* sensor column of the left edge */
    uint32_t VerticalOffset;   /* sensor row of the top edge */
    uint32_t Exposure;
    uint8_t Gain[3]; /* red, green, blue, 0..63 */
    uint8_t Control; /* QN_CONTROL_* */
    uint32_t Mode;   /* QN_MODE_* */
    uint32_t Reserved;
} CapInfo;

/* The factor that the decimation bits of a Control byte divide the window
 * by: 1, 2, 4 or 8. */
static inline uint32_t QN_DecimationFactor(uint32_t control) {
    static const uint8_t factor[4] = {1, 4, 8, 2};
    return factor[(control & QN_CONTROL_DECIMATION) >> 3];
}

/* 1 when the record's window, after decimation, holds 1 .. QN_MAX_RAW_BYTES
 * samples: the frames the library takes. */
static inline int QN_WindowFits(const CapInfo* cap) {
    const uint32_t f = QN_DecimationFactor(cap->Control);
    const uint64_t samples = (uint64_t)(cap->Width / f) * (cap->Height / f);
    return samples >= 1 && samples <= QN_MAX_RAW_BYTES;
}

/* Position of the preview window in its parent, and its client size. */
typedef struct ViewWin {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
} ViewWin;

/* What one frame was: its number, its time and the settings it was taken
 * with. Set StructSize to sizeof(QN_FrameInfo) before the call. */
typedef struct QN_FrameInfo {
    uint32_t StructSize;    /* set by the caller to sizeof(QN_FrameInfo) */
    uint32_t Width, Height; /* of the delivered picture */
    uint32_t Exposure;
    uint64_t Sequence;   /* frames fetched since QN_Usb2Start, counting from 0 */
    uint64_t Failed;     /* failed fetches since QN_Usb2Start (time-outs, short data, loss) */
    int64_t MonotonicNs; /* CLOCK_MONOTONIC when the frame's transfer ended */
    int64_t RealtimeNs;  /* CLOCK_REALTIME at the same moment */
    uint32_t HorizontalOffset, VerticalOffset;
    uint32_t Triggered; /* 1 when the frame answered the external trigger */
    uint8_t Gain[3];
    uint8_t Decimation; /* 1, 2, 4 or 8 */
} QN_FrameInfo;

/* Callbacks. A registration with a null function disables the callback. Once
 * a registration returns, the callback it replaced runs on no other thread,
 * so its user data or result word may be freed; called from inside that
 * callback, it returns at once. */
typedef void (*AwbCallback)(uint32_t* result);
typedef void (*AeCallback)(uint32_t* result);
/* rgb: the converted picture, width x height x 3 bytes with the Width and
 * Height that QN_Usb2GetFrameInfo gives inside the call (the window after
 * decimation), blue-green-red, rows bottom-up (the picture's last row first)
 * unless the flip bit is set, packed without row padding. Valid during the
 * call only: the preview reuses its buffer for the next frame and frees it
 * at QN_Usb2Stop (QN_Usb2GetRgbData and QN_Usb2ConvertRawToRgb pass the
 * caller's buffer); keep a copy beyond the call.
 * The preview calls it on its capture thread. A slow callback slows the
 * preview: the next frame is converted only after it returns, and the
 * camera is asked for a new frame only while one of two raw buffers is free,
 * so frames come later, none is dropped, and QN_Usb2GetFrameRate falls to
 * what the callback allows. */
typedef void (*FrameCallback)(unsigned char* rgb, void* user);
typedef void (*FrameArriveCallback)(void* user);
/* painter: a QPainter* on the frame. Called only in a Qt GUI application
 * (a QGuiApplication exists): elsewhere Qt cannot draw text, so the mask
 * callback is not called; the cursor and cross marks are still drawn. */
typedef void (*MaskCallback)(void* painter, void* user);
typedef void (*TriggerCallback)(uint32_t* level, void* user);
typedef void (*MotionCallback)(uint32_t* result);

/* ---- Set-up and tear-down ---------------------------------------------- */

/* Creates the engine, opens the first free camera and applies *cap.
 * name is accepted for compatibility and not used (it may be null).
 * *handle must hold null (else 5). *ordinal receives the camera's place among
 * all attached cameras (ordinal may be null). Returns 0, 1 (no memory or null
 * handle pointer), 5 (handle not null, cap null or its frame size not in
 * 1 .. QN_MAX_RAW_BYTES) or 9 (no free camera); on failure *handle stays null. */
QN_USB2_API int32_t QN_Usb2Init(const char* name, uint32_t* ordinal, const CapInfo* cap, CameraHandle* handle);

/* Stops everything, closes the camera, frees the engine, nulls *handle.
 * 1 for a null, closed or unknown handle. */
QN_USB2_API int32_t QN_Usb2Uninit(CameraHandle* handle);

/* Counts the cameras that can be opened now (those held elsewhere are not
 * counted). *count is set to 0 first. */
QN_USB2_API int32_t QN_Usb2GetNumberDevices(CameraHandle handle, uint32_t* count);

/* Copies the camera's serial text (at most 39 characters and a zero) into
 * buffer, which holds at least QN_SERIAL_BUFFER_SIZE bytes. 11: no serial. */
QN_USB2_API int32_t QN_Usb2GetSerial(CameraHandle handle, char* buffer);

/* One attached camera as QN_Usb2EnumCameras lists it (since 1.2). */
typedef struct QN_CameraEntry {
    uint32_t Ordinal; /* as QN_Usb2Init numbers it */
    uint32_t InUse;   /* 1 when another handle or process holds it */
    char Serial[64];  /* string descriptor 3, NUL-terminated */
} QN_CameraEntry;

/* Every attached camera of this vendor, free or in use, without opening any;
 * count = how many there are. The first min(capacity, count) entries are
 * filled; entries may be NULL when capacity is 0. 5: null count, or null
 * entries with a capacity. Since 1.2. */
QN_USB2_API int32_t QN_Usb2EnumCameras(QN_CameraEntry* entries, uint32_t capacity, uint32_t* count);

/* Opens the camera with this serial text (as QN_Usb2EnumCameras gives it),
 * as QN_Usb2Init does otherwise; 5 for a null or empty serial. When no free
 * camera has it: 12 when no attached camera has it, 13 when it is held by
 * another handle or process (both were 9 before 1.5). The preview's reopen after a lost link, and an on-demand
 * grab's, take only the camera with the serial of the first open, whichever
 * export opened it. Since 1.2. */
QN_USB2_API int32_t QN_Usb2InitSerial(const char* serial, CapInfo* info, CameraHandle* handle);

/* Events of QN_Usb2SetDeviceChangeCallBack (since 1.4). */
enum { QN_CAMERA_ARRIVED = 1, QN_CAMERA_REMOVED = 2, QN_CAMERA_LOST = 3, QN_CAMERA_BACK = 4 };
typedef void (*QN_DeviceChangeCallBack)(uint32_t event, const char* serial, void* user);

/* Process-wide; NULL stops the events. Arrived and removed come for every
 * camera of this vendor, free or in use; lost (after its removed) and back
 * (after its arrived) for a camera that an open handle of this process holds:
 * back means the camera is attached again and the handle takes it at its next
 * frame (a running preview within moments, an on-demand grab at its next
 * call). serial is the camera's serial text ("" when it has none), valid
 * during the call only.
 *
 * Events come on a thread of the library, within about a second of the
 * change: from libusb's hot-plug events where the platform has them (else a
 * scan every 250 ms), and for the simulator (QN_CAMERA_DIR) from its folder.
 * Cameras attached when the callback is set give no event: set it, then list
 * them with QN_Usb2EnumCameras, to miss none. A camera unplugged and plugged
 * back between two rescans still gives all its events.
 *
 * The callback may call every export, this one included (NULL from inside it
 * ends the events after it returns), except QN_Usb2Stop, QN_Usb2Uninit and
 * QN_Usb2Pause, which answer 255 there; it must return promptly and must not
 * wait for a thread that may be calling this export. No lock of the library
 * is held while it runs. Once this export returns, the former callback is
 * not running and is never called again (except when this export is called
 * from inside it, which the current call outlives). Always 0. */
QN_USB2_API int32_t QN_Usb2SetDeviceChangeCallBack(QN_DeviceChangeCallBack callback, void* user);

/* ---- Capture information ----------------------------------------------- */

/* Replace the stored capture settings (all but Buffer); Mode is not kept.
 * 5 refuses a null record or a frame size outside 1 .. QN_MAX_RAW_BYTES. */
QN_USB2_API int32_t QN_Usb2SetCapInfo(CameraHandle handle, const CapInfo* cap);
QN_USB2_API int32_t QN_Usb2SetPartOfCapInfo(CameraHandle handle, const CapInfo* cap);

/* ---- Frame access on demand ---------------------------------------------- */

/* One raw frame with the given settings into cap->Buffer (Width x Height bytes
 * after decimation). 5: null record or Buffer, or a frame size outside
 * 1 .. QN_MAX_RAW_BYTES; 4105, 4108, 4110 from the camera exchange.
 * Without a running preview, a grab whose link has failed (the camera was
 * unplugged, and perhaps is back) reopens the same camera once and retries:
 * 4108 or 4110 then mean the camera is still away, and a later call tries
 * again. The same holds for QN_Usb2GetRgbData and the exports built on them
 * (not for QN_Usb2GetOneFrameByExternal). */
QN_USB2_API int32_t QN_Usb2GetRawData(CameraHandle handle, const CapInfo* cap);

/* As QN_Usb2GetRawData, the camera waiting for its external trigger for up to
 * timeout_ms (0 = 2000). *triggered is 1 when the camera reports the trigger.
 * 255 while a preview runs. */
QN_USB2_API int32_t QN_Usb2GetOneFrameByExternal(CameraHandle handle, const CapInfo* cap, uint32_t timeout_ms,
                                                 uint32_t* triggered);

/* ---- Conversion and the operation chain --------------------------------- */

/* One raw frame with the given settings into cap->Buffer, converted into rgb
 * (Width x Height x 3 bytes after decimation, blue-green-red, bottom-up rows
 * unless the flip bit is set) with the current processing settings.
 * 5: null record, Buffer or rgb, or a frame size outside 1 .. QN_MAX_RAW_BYTES. */
QN_USB2_API int32_t QN_Usb2GetRgbData(CameraHandle handle, const CapInfo* cap, unsigned char* rgb);

/* Converts a caller's raw frame (width x height, red first unless blue_first)
 * into rgb (width x height x 3 bytes) and runs the chain without enhancement
 * and mask. Null raw or rgb: nothing is converted, still 0. */
QN_USB2_API int32_t QN_Usb2ConvertRawToRgb(CameraHandle handle, const unsigned char* raw, uint32_t width,
                                           uint32_t height, unsigned char* rgb, int32_t blue_first);

/* Turns an RGB buffer grey in place (no handle). 2: null rgb or enable 0. */
QN_USB2_API int32_t QN_Usb2ConvertRgbToBw(unsigned char* rgb, uint32_t width, uint32_t height, int32_t enable);

/* Switches and values of the chain; each acts from the next frame. */
QN_USB2_API int32_t QN_Usb2ClearView(CameraHandle handle, int32_t enable); /* high-quality conversion */
QN_USB2_API int32_t QN_Usb2SetGamma(CameraHandle handle, const unsigned char* table256, int32_t enable);
QN_USB2_API int32_t QN_Usb2SetGammaValue(CameraHandle handle, float gamma, int32_t enable);
QN_USB2_API int32_t QN_Usb2SetBw(CameraHandle handle, int32_t enable);
QN_USB2_API int32_t QN_Usb2SharpPreview(CameraHandle handle, int32_t enable);
QN_USB2_API int32_t QN_Usb2MeanPreview(CameraHandle handle, int32_t enable);
QN_USB2_API int32_t QN_Usb2EmbossPreview(CameraHandle handle, int32_t enable);
QN_USB2_API int32_t QN_Usb2EdgeDetectPreview(CameraHandle handle, int32_t enable);
QN_USB2_API int32_t QN_Usb2GaussBlurPreview(CameraHandle handle, int32_t enable);
/* Brightness, contrast, hue, saturation: defaults 0, 100, 100, 100. */
QN_USB2_API int32_t QN_Usb2SetImageProcess(CameraHandle handle, int32_t brightness, int32_t contrast, int32_t hue,
                                           int32_t saturation, int32_t enable);
QN_USB2_API int32_t QN_Usb2Enhanced(CameraHandle handle, uint8_t level, int32_t enable);
/* Copies Width x Height x 3 bytes of the current frame size from mask (also
 * when switching off) and adds it to every frame while enabled. 5: null mask. */
QN_USB2_API int32_t QN_Usb2AddMask(CameraHandle handle, const unsigned char* mask, int32_t enable);
/* Called with the finished RGB buffer of every conversion. */
QN_USB2_API int32_t QN_Usb2SetFrameCallBack(CameraHandle handle, FrameCallback callback, void* user);

/* Noise-pixel repair of raw frames; -1 while no noise map has been detected. */
QN_USB2_API int32_t QN_Usb2RemoveNoisePixel(CameraHandle handle, int32_t enable);

/* Automatic flash: a metering shot, then a shot with the flash bit and gains
 * and exposure chosen from its brightness, into rgb (Width x Height x 3 bytes
 * of the undecimated window). 5: a window of 60 or less in either direction. */
QN_USB2_API int32_t QN_Usb2AutoFlash(CameraHandle handle, const CapInfo* cap, unsigned char* rgb);

/* Captures, converts and writes one frame as a 24-bit BMP file (replaced if
 * it exists). 2: null record, Buffer or rgb; 1: capture or file failure. */
QN_USB2_API int32_t QN_Usb2SaveFrameAsBmp(CameraHandle handle, const CapInfo* cap, unsigned char* rgb,
                                          const char* path);

/* ---- White balance and exposure ------------------------------------------- */

/* One-shot white balance, one step per live frame (targets accepted, unused). */
QN_USB2_API int32_t QN_Usb2AWB(CameraHandle handle, int32_t start, uint8_t red, uint8_t green, uint8_t blue,
                               AwbCallback callback, uint32_t* result);
/* Settings of the white balance of a region chosen with the mouse. */
QN_USB2_API int32_t QN_Usb2SetAwbCallBackFunction(CameraHandle handle, uint8_t red, uint8_t green, uint8_t blue,
                                                  AwbCallback callback, uint32_t* result);
/* One-shot exposure towards target brightness, one step per live frame.
 * Every exposure it stores is reported first. start 0 stops it and, except
 * inside a callback, returns only after its last report, so the exposure
 * the capture settings hold is the last one reported (QN_Usb2AWB alike for
 * the gains). */
QN_USB2_API int32_t QN_Usb2AutoExposure(CameraHandle handle, int32_t start, uint8_t target, AeCallback callback,
                                        uint32_t* result);
/* Settings of the exposure of a region chosen with the mouse. */
QN_USB2_API int32_t QN_Usb2SetAeCallBackFunction(CameraHandle handle, uint8_t target, AeCallback callback,
                                                 uint32_t* result);

/* ---- Live preview ----------------------------------------------------------
 * In a Qt application the preview is a widget, child of parent (a QWidget*,
 * or null for a window of its own); without a QApplication in the process it
 * runs headless: the same threads, pause, frame rate, callbacks and
 * snapshots, shown nowhere. Start and Stop belong to one thread. */

/* Starts the preview (width or height -1: the frame size); on a running
 * preview it resumes a paused one and returns that result. style and id are
 * accepted for compatibility. The capture and display priorities (-15 idle,
 * -2 .. 2 lowest .. highest, 15 time-critical) set the threads' nice values
 * (twice the priority, negated, within -20 .. 19) as far as the process may;
 * a change it may not make is ignored. */
QN_USB2_API int32_t QN_Usb2Start(CameraHandle handle, const char* title, uint32_t style, int32_t x, int32_t y,
                                 int32_t width, int32_t height, void* parent, uint32_t id, int32_t capture_priority,
                                 int32_t display_priority);
QN_USB2_API int32_t QN_Usb2Stop(CameraHandle handle);
/* pause non-zero freezes the picture, 0 resumes; 255 when it had no effect.
 * Never call from a callback. */
QN_USB2_API int32_t QN_Usb2Pause(CameraHandle handle, int32_t pause);
/* 5: a negative width or height. */
QN_USB2_API int32_t QN_Usb2SetViewWin(CameraHandle handle, const ViewWin* view);
QN_USB2_API int32_t QN_Usb2GetViewWin(CameraHandle handle, ViewWin* view);
QN_USB2_API int32_t QN_Usb2ResetViewWin(CameraHandle handle);
/* Frames per second over the last second: 0 until the preview has run for
 * a second, then measured once a second. */
QN_USB2_API int32_t QN_Usb2GetFrameRate(CameraHandle handle, float* rate);
/* The frozen frame of a paused preview (its Width x Height x 3 bytes). */
QN_USB2_API int32_t QN_Usb2GetPausedRgbData(CameraHandle handle, unsigned char* rgb);
QN_USB2_API int32_t QN_Usb2SavePausedFrameAsBmp(CameraHandle handle, const char* path);
/* The next processed frame, scaled to the preview's size, goes to path.
 * 5: null path, or a preview too large for a BMP file (over 4 GiB). A stop or
 * pause midway leaves no file and the request pending. */
QN_USB2_API int32_t QN_Usb2SavePreviewAsBmp(CameraHandle handle, const char* path);
/* The current frame scaled to the preview's size: packed bottom-up rows of
 * width x 3 bytes. */
QN_USB2_API int32_t QN_Usb2GetPreviewData(CameraHandle handle, unsigned char* rgb);
/* A BMP picture over the preview at its corner plus x, y; colour_key
 * (0x00BBGGRR) is transparent. With enable non-zero the file is checked
 * first, and nothing changes on a failure: 1 when it cannot be opened or read
 * as an uncompressed BMP; 5 for a null or empty name, or a file larger than a
 * sensor-size 32-bit bitmap (2048 x 1536 x 4 bytes and its headers) or of more
 * than four sensors' pixels, refused before it is read. */
QN_USB2_API int32_t QN_Usb2SetOverlay(CameraHandle handle, const char* file, int32_t x, int32_t y, uint32_t colour_key,
                                      int32_t enable);
QN_USB2_API int32_t QN_Usb2SetFrameArriveCallBack(CameraHandle handle, FrameArriveCallback callback, void* user);
/* The trigger input, read once per live frame. */
QN_USB2_API int32_t QN_Usb2SetOutTriggerCallBackWithPreview(CameraHandle handle, TriggerCallback callback, void* user);
/* Builds the noise-pixel map from a dark full frame (lens covered) while the
 * preview runs; 255 without a running preview, 5 unless the capture window
 * is the full sensor (2048 x 1536 at 28, 16). */
QN_USB2_API int32_t QN_Usb2DetectNoisePixel(CameraHandle handle);

/* ---- Trigger, motion and marks ------------------------------------------- */

/* Polls the trigger input every 100 ms on a library thread and reports its
 * level (0 or 1; 0 when the camera does not answer). Replaces an earlier
 * poller; a null callback only stops it. 15 while a preview runs, 2 when the
 * poller cannot be started. */
QN_USB2_API int32_t QN_Usb2SetOutTriggerCallBack(CameraHandle handle, TriggerCallback callback, void* user);
/* Motion reports: 1 for motion, 0 for a still region, stored in *result. */
QN_USB2_API int32_t QN_Usb2SetADMCallBackFunction(CameraHandle handle, MotionCallback callback, uint32_t* result);
/* Region of the raw frame (column, row, columns, rows; clipped to the frame)
 * compared every interval frames with the frame compared last: a largest
 * difference above high reports 1, one at or below low reports 0.
 * Defaults: an empty region, 30, 20, 10. */
QN_USB2_API int32_t QN_Usb2SetAutoMotionDetect(CameraHandle handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                               int32_t high, int32_t low, int32_t interval);
/* Switches motion detection; always starts a new cycle. */
QN_USB2_API int32_t QN_Usb2DoAutoMotionDetect(CameraHandle handle, int32_t on);
/* While set, every converted frame is painted on by the mask callback and
 * stamped with the cursor and cross marks chosen in the preview window.
 * Clicks in cursor or cross-line mode set it too. */
QN_USB2_API int32_t QN_Usb2SetMask(CameraHandle handle, int32_t flag);
/* painter is a QPainter* on the upright picture (row 0 at the top). */
QN_USB2_API int32_t QN_Usb2SetMaskCallBack(CameraHandle handle, MaskCallback callback, void* user);

/* ---- Per-frame information (since 1.1) ---------------------------------- */

/* Inside a frame, frame-arrive or mask callback: the frame that callback is
 * about. Elsewhere: the last frame delivered, by the preview or by an
 * on-demand grab (QN_Usb2GetRawData, QN_Usb2GetRgbData,
 * QN_Usb2GetOneFrameByExternal and the exports built on them); on-demand
 * frames take their numbers from the same count. The settings fields are
 * those the frame was taken with. 5: null info or a StructSize smaller than
 * this first version's; 255: no frame yet (none since QN_Usb2Start, or none
 * since QN_Usb2Init without a preview). */
QN_USB2_API int32_t QN_Usb2GetFrameInfo(CameraHandle handle, QN_FrameInfo* info);

/* ---- Frame statistics (since 1.3) -------------------------------------- */

/* Histograms and the focus score of one delivered frame. Set StructSize to
 * sizeof(QN_FrameStats) before the call.
 *
 * FocusScore: over the delivered picture's green channel G, for every pixel
 * not on the outer border, L = 4*G(x,y) - G(x-1,y) - G(x+1,y) - G(x,y-1) -
 * G(x,y+1); the score is the sum of L*L (a 64-bit integer) divided by the
 * number of those pixels, (Width - 2) * (Height - 2), as a double; 0 for a
 * picture with no such pixel. */
typedef struct QN_FrameStats {
    uint32_t StructSize;           /* set by the caller to sizeof(QN_FrameStats) */
    uint32_t Width, Height;        /* of the picture described */
    uint32_t Reserved;             /* 0 */
    uint64_t Sequence;             /* the frame described (QN_FrameInfo.Sequence) */
    uint32_t Histogram[3][256];    /* delivered picture, channels in memory order: blue, green, red */
    uint32_t RawHistogram[3][256]; /* raw mosaic after the fix-ups, by site colour: red, green, blue */
    double FocusScore;             /* see above */
} QN_FrameStats;

/* Off by default. While on, every frame the preview delivers and every
 * picture QN_Usb2GetRgbData returns is measured on the converting thread,
 * before the frame callback sees it; while off nothing is measured. Switching
 * off forgets the last statistics. */
QN_USB2_API int32_t QN_Usb2SetStatistics(CameraHandle handle, int32_t enable);
/* Inside a frame or mask callback: that frame. Elsewhere: the last frame
 * measured (its Sequence tells which). The Histogram describes the picture
 * the frame callback receives (after every processing step); the
 * RawHistogram the mosaic it was made from, sites coloured by the colour
 * phase. 5: null stats or a StructSize smaller than this first version's;
 * 255: statistics off, or no frame measured since they were switched on. */
QN_USB2_API int32_t QN_Usb2GetFrameStats(CameraHandle handle, QN_FrameStats* stats);

/* ---- Camera I/O ------------------------------------------------------------ */

/* Sends value to the camera and returns its 16-bit answer in *answer; bit 0
 * is the level of the trigger input. 255 while a preview runs, 2 without a
 * device link. */
QN_USB2_API int32_t QN_Usb2BitOperation(CameraHandle handle, int32_t value, uint32_t* answer);

/* ---- Status text and version (since 1.5) ---------------------------------- */

/* A stable English sentence for a status (e.g. "no free camera"); for a value
 * this header does not name, "unknown status". Never null; the text is
 * static and stays valid. */
QN_USB2_API const char* QN_Usb2StatusText(int32_t status);

/* The library's version, which may be newer than this header's
 * QN_USB2_VERSION: the interface is major.minor, patch counts fixes. Any
 * pointer may be null. Always 0. */
QN_USB2_API int32_t QN_Usb2GetVersion(uint32_t* major, uint32_t* minor, uint32_t* patch);

#ifdef __cplusplus
}
#endif

#endif /* QN_USB2_H */
