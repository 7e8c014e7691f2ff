/*
 * Builds the noise map from one dark frame and hands it to readers as a shared pointer swapped
 * under the mutex, with the valid flag kept beside it.
 */
#include "device/noise_map.h"

namespace tarn::device {

bool NoiseMap::isFullSensorWindow(const CapInfo& stored) {
    return stored.Width == kWidth && stored.Height == kHeight && stored.HorizontalOffset == kHorizontalOffset &&
           stored.VerticalOffset == kVerticalOffset;
}

void NoiseMap::threshold(std::span<uint8_t> frame) {
    for (uint8_t& b : frame) b = b >= kThreshold ? 1 : 0;
}

int32_t NoiseMap::detect(const CapInfo& stored, const Grab& grab, const Confirm& confirm) {
    if (!isFullSensorWindow(stored)) return kWrongWindow;
    if (confirm) confirm(kCoverLensText, kCoverLensCaption);

    auto fresh = std::make_shared<std::vector<uint8_t>>(kBytes);
    const int32_t status = grab ? grab(*fresh) : QN_STATUS_NOT_OPEN;
    if (status != 0) {
        // The flag drops before the map is cleared, so valid() is false before map() starts
        // returning null.
        valid_.store(false, std::memory_order_release);
        std::lock_guard lock(mutex_);
        map_.reset();
        return status;
    }
    // Thresholded before publication, so readers never see the raw dark frame.
    threshold(*fresh);
    {
        std::lock_guard lock(mutex_);
        map_ = std::move(fresh);
    }
    valid_.store(true, std::memory_order_release);
    return 0;
}

std::shared_ptr<const std::vector<uint8_t>> NoiseMap::map() const {
    std::lock_guard lock(mutex_);
    return map_;
}

}  // namespace tarn::device
