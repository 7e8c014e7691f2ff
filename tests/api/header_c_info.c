/* The exports that describe the library, called from plain C. */
#include <stddef.h>
#include <string.h>

#include "qn_usb2.h"

_Static_assert(QN_USB2_VERSION >= 0x10005, "the version with the status texts");

/* 0 when every status the header names has a text of its own, an unknown
 * value gets the fallback, and the version agrees with the header. */
int tarn_header_c_info(void) {
    static const int32_t named[] = {
        QN_STATUS_OK,           QN_STATUS_NULL_HANDLE,     QN_STATUS_NO_LINK,
        QN_STATUS_BAD_ARGUMENT, QN_STATUS_NO_PREVIEW,      QN_STATUS_UNSUPPORTED_OS,
        QN_STATUS_NO_CAMERA,    QN_STATUS_NO_SERIAL,       QN_STATUS_SERIAL_UNKNOWN,
        QN_STATUS_IN_USE,       QN_STATUS_PREVIEW_RUNNING, QN_STATUS_NOT_PAUSED,
        QN_STATUS_REFUSED,      QN_STATUS_SIZE_MISMATCH,   QN_STATUS_TRANSFER_FAILED,
        QN_STATUS_NOT_OPEN,     QN_STATUS_NO_NOISE_MAP,
    };
    const size_t n = sizeof named / sizeof named[0];
    const char* unknown = QN_Usb2StatusText(123456);
    size_t i, j;
    uint32_t major = 0, minor = 0, patch = 99999;
    if (!unknown || strcmp(unknown, "unknown status") != 0 || strcmp(QN_Usb2StatusText(-7), unknown) != 0) return 1;
    for (i = 0; i < n; ++i) {
        const char* text = QN_Usb2StatusText(named[i]);
        if (!text || !*text || strcmp(text, unknown) == 0) return 2;
        for (j = 0; j < i; ++j)
            if (strcmp(text, QN_Usb2StatusText(named[j])) == 0) return 3;
    }
    if (QN_Usb2GetVersion(&major, &minor, &patch) != QN_STATUS_OK) return 4;
    if (major != QN_USB2_VERSION_MAJOR || minor < QN_USB2_VERSION_MINOR || patch == 99999) return 5;
    if (QN_Usb2GetVersion(NULL, NULL, NULL) != QN_STATUS_OK) return 6;
    return 0;
}
