// The internal floors keep their own constants; these tie them to the public
// header so that the two cannot drift apart.
#include "device/device_link.h"
#include "device/noise_map.h"
#include "device/wire.h"
#include "qn_usb2.h"

namespace tarn::api {

using namespace tarn::device;

static_assert(kMaxFrameBytes == QN_MAX_RAW_BYTES);
static_assert(NoiseMap::kWidth == QN_SENSOR_WIDTH && NoiseMap::kHeight == QN_SENSOR_HEIGHT);
static_assert(NoiseMap::kBytes == QN_MAX_RAW_BYTES);
static_assert(kMaxSerialChars + 1 <= QN_SERIAL_BUFFER_SIZE);
static_assert(kLinkOk == QN_STATUS_OK);
static_assert(kLinkBadRequest == QN_STATUS_BAD_ARGUMENT);
static_assert(kLinkNoCamera == QN_STATUS_NO_CAMERA);
static_assert(kLinkSerialUnknown == QN_STATUS_SERIAL_UNKNOWN && kLinkInUse == QN_STATUS_IN_USE);
static_assert(kLinkAlreadyOpen == QN_STATUS_REFUSED);
static_assert(kLinkSizeMismatch == QN_STATUS_SIZE_MISMATCH);
static_assert(kLinkTransferFailed == QN_STATUS_TRANSFER_FAILED);
static_assert(kLinkNotOpen == QN_STATUS_NOT_OPEN);
static_assert(NoiseMap::kWrongWindow == QN_STATUS_BAD_ARGUMENT);
static_assert(QN_USB2_VERSION_MAJOR == TARN_LIBRARY_VERSION_MAJOR &&
              QN_USB2_VERSION_MINOR == TARN_LIBRARY_VERSION_MINOR);

}  // namespace tarn::api
