#pragma once

#include <cstdint>

#include "imaging/kernels/gamma.h"
#include "qn_usb2.h"

namespace tarn::imaging {

// One frame's view of the processing settings, copied once per frame so the
// chain never sees a half-written table.
struct ProcessingSnapshot {
    bool clearView = false;
    bool sharpen = false;
    bool meanRemoval = false;
    bool emboss = false;
    bool edgeDetect = false;
    bool gaussBlur = false;
    bool gamma = false;
    ByteTable gammaTable = identityTable();
    bool blackWhite = false;
    bool enhance = false;
    std::uint8_t enhanceLevel = 0;
    bool imageProcess = false;
    std::int32_t brightness = 0;
    std::int32_t contrast = 100;
    std::int32_t hue = 100;
    std::int32_t saturation = 100;
    bool mask = false;
    const std::uint8_t* maskImage = nullptr;
};

}  // namespace tarn::imaging
