// Exports that describe the library itself: status texts and the version.
#include "qn_usb2.h"

extern "C" {

// Each result is a string literal that lives as long as the program and must not be freed. Any
// code not listed gives "unknown status".
const char* QN_Usb2StatusText(int32_t status) {
    // Programs and scripts may match these: change none once published.
    switch (status) {
        case QN_STATUS_OK:
            return "success";
        case QN_STATUS_NULL_HANDLE:
            // openEngine also returns this code when an allocation fails, so the text names both
            // causes.
            return "no open camera handle, or out of memory";
        case QN_STATUS_NO_LINK:
            return "the device link is not available";
        case QN_STATUS_BAD_ARGUMENT:
            return "the settings or arguments were refused";
        case QN_STATUS_NO_PREVIEW:
            return "no preview is running";
        case QN_STATUS_UNSUPPORTED_OS:
            return "unsupported operating system";
        case QN_STATUS_NO_CAMERA:
            return "no free camera";
        case QN_STATUS_NO_SERIAL:
            return "the camera reported no serial";
        case QN_STATUS_SERIAL_UNKNOWN:
            return "no camera with this serial is attached";
        case QN_STATUS_IN_USE:
            return "the camera is in use by another handle or program";
        case QN_STATUS_PREVIEW_RUNNING:
            return "a preview is running";
        case QN_STATUS_NOT_PAUSED:
            return "the preview is not paused";
        case QN_STATUS_REFUSED:
            return "refused in the current state";
        case QN_STATUS_SIZE_MISMATCH:
            return "the camera answered with another frame size";
        case QN_STATUS_TRANSFER_FAILED:
            // Both a timeout and a failed transfer map to this one code.
            return "the camera did not answer in time, or the transfer failed";
        case QN_STATUS_NOT_OPEN:
            return "the camera is not open";
        case QN_STATUS_NO_NOISE_MAP:
            return "no noise-pixel map has been detected";
        default:
            return "unknown status";
    }
}

// Each pointer is optional: a null one is skipped, and the call always returns OK.
int32_t QN_Usb2GetVersion(uint32_t* major, uint32_t* minor, uint32_t* patch) {
    if (major) *major = TARN_LIBRARY_VERSION_MAJOR;
    if (minor) *minor = TARN_LIBRARY_VERSION_MINOR;
    if (patch) *patch = TARN_LIBRARY_VERSION_PATCH;
    return QN_STATUS_OK;
}

}  // extern "C"
