#pragma once
#include <QString>

#include <cstdint>

#include "qn_usb2.h"

namespace tarn::app {

// The targets of the white balance and exposure controllers, as the
// "Select White Point" dialog picks them.
struct WhitePoint {
    int32_t colorIndex = 4;
    uint8_t red = 180;
    uint8_t green = 180;
    uint8_t blue = 180;
    int32_t grayIndex = 4;
    uint8_t exposure = 180;
};

// The main frame's values kept in section "ScanInfo" of the settings store.
struct FrameSettings {
    // The exposures the camera takes (the control panel's range).
    static constexpr uint32_t kExposureMin = 1;
    static constexpr uint32_t kExposureMax = 10000;

    CapInfo cap{nullptr, 600, 800, 480, 392, 500, {35, 25, 50}, 0, 0, 0};
    int32_t previewW = 800;
    int32_t previewH = 600;
    int32_t gammaTableOn = 0;
    int32_t gammaValueOn = 0;
    QString gammaText = QStringLiteral("1.0");
    float gammaValue = 1.0f;
    int32_t clearView = 1;
    int32_t colorIndex = 4;
    uint8_t rTarget = 180;
    uint8_t gTarget = 180;
    uint8_t bTarget = 180;
    int32_t grayIndex = 4;
    uint8_t eTarget = 180;
    int32_t conAe = 0;
    int32_t bSharp = 0;
    int32_t bMean = 0;
    int32_t bEdgeDetect = 0;
    int32_t bEmboss = 0;
    int32_t bGaussBlur = 0;
};

}  // namespace tarn::app
