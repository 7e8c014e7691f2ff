/* The public header must stand alone in plain C. */
#include "qn_usb2.h"

#include <stddef.h>

/* The layout checks below count bytes on the assumption that these fields are 32-bit. */
_Static_assert(sizeof(uint32_t) == 4, "32-bit fields");
_Static_assert(offsetof(CapInfo, Gain) - offsetof(CapInfo, Height) == 20, "capture record layout");
_Static_assert(sizeof(ViewWin) == 16, "four 32-bit integers");
/* 64 bytes with Sequence at 16 and HorizontalOffset at 48, so the compiler inserts no padding. */
_Static_assert(sizeof(QN_FrameInfo) == 64, "frame information without padding");
_Static_assert(offsetof(QN_FrameInfo, Sequence) == 16 && offsetof(QN_FrameInfo, HorizontalOffset) == 48,
               "frame information layout");
_Static_assert(QN_USB2_VERSION >= 0x10001, "the version with QN_Usb2GetFrameInfo");
_Static_assert(sizeof(QN_CameraEntry) == 72, "two 32-bit fields and the serial text");
_Static_assert(QN_USB2_VERSION >= 0x10002, "the version with QN_Usb2EnumCameras");
/* 6168 − 24 = 6144 bytes between Histogram and FocusScore, which is room for two tables of 3 × 256
   four-byte counts; the 8-byte score then ends the record at 6176. */
_Static_assert(sizeof(QN_FrameStats) == 6176 && offsetof(QN_FrameStats, Histogram) == 24 &&
                   offsetof(QN_FrameStats, FocusScore) == 6168,
               "frame statistics without padding");
_Static_assert(QN_USB2_VERSION >= 0x10003, "the version with the frame statistics");
_Static_assert(QN_USB2_VERSION >= 0x10004 && QN_CAMERA_BACK == 4, "the version with the device-change events");

/* Does nothing; it only has to match the callback type the setter takes. */
static void on_device_change(uint32_t event, const char* serial, void* user) {
    (void)event;
    (void)serial;
    (void)user;
}

/* Returns 0 only when every call answers as expected: a null handle is refused before the other
   arguments are looked at, a null camera array with a count of 1 is a bad argument, and both
   setting and clearing the device-change callback succeed. */
int tarn_header_c_compiles(void) {
    CameraHandle handle = NULL;
    CapInfo cap = {0};
    uint32_t count = 0;
    QN_FrameInfo info = {0};
    QN_FrameStats stats = {0};
    cap.Width = 640;
    cap.Height = 480;
    info.StructSize = sizeof info;
    stats.StructSize = sizeof stats;
    return QN_Usb2GetNumberDevices(handle, &count) == QN_STATUS_NULL_HANDLE &&
                   QN_Usb2SetCapInfo(handle, &cap) == QN_STATUS_NULL_HANDLE &&
                   QN_Usb2GetFrameInfo(handle, &info) == QN_STATUS_NULL_HANDLE &&
                   QN_Usb2EnumCameras(NULL, 1, &count) == QN_STATUS_BAD_ARGUMENT &&
                   QN_Usb2InitSerial("QN2SIM0000", &cap, NULL) == QN_STATUS_NULL_HANDLE &&
                   QN_Usb2SetStatistics(handle, 1) == QN_STATUS_NULL_HANDLE &&
                   QN_Usb2GetFrameStats(handle, &stats) == QN_STATUS_NULL_HANDLE &&
                   QN_Usb2SetDeviceChangeCallBack(on_device_change, NULL) == QN_STATUS_OK &&
                   QN_Usb2SetDeviceChangeCallBack(NULL, NULL) == QN_STATUS_OK
               ? 0
               : 1;
}

/* The decimation bits and the window rule, as C programs use them. */
int tarn_header_c_window_helpers(void) {
    /* The factor depends only on bits 0x08 and 0x10: none gives 1, 0x08 gives 4, 0x10 gives 8 and
       both give 2. Fits is checked against that factor and the sensor size, including a product
       too large for 32 bits. */
    static const struct {
        uint32_t width, height;
        uint8_t control;
        uint32_t factor;
        int fits;
    } cases[] = {
        {640, 480, 0x00, 1, 1},
        {640, 480, 0x08 | QN_CONTROL_ORIENTATION, 4, 1}, /* other bits ignored */
        {8, 8, 0x10, 8, 1},
        {7, 480, 0x10, 8, 0}, /* no column left */
        {1, 1, 0x18, 2, 0},
        {QN_SENSOR_WIDTH, QN_SENSOR_HEIGHT, 0x00, 1, 1},
        {QN_SENSOR_WIDTH + 1, QN_SENSOR_HEIGHT, 0x00, 1, 0},
        {4 * QN_SENSOR_WIDTH, 2 * QN_SENSOR_HEIGHT, 0x18, 2, 0},
        {65536, 65536, 0x00, 1, 0}, /* the product overflows 32 bits */
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        CapInfo cap = {0};
        cap.Width = cases[i].width;
        cap.Height = cases[i].height;
        cap.Control = cases[i].control;
        /* Both helpers are checked against each case, and the first mismatch ends the check with
           1. */
        if (QN_DecimationFactor(cap.Control) != cases[i].factor || QN_WindowFits(&cap) != cases[i].fits) return 1;
    }
    return 0;
}
