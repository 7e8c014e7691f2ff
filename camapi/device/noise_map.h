#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "qn_usb2.h"

namespace tarn::device {

// The hot-pixel map of the full sensor: one byte per sensor sample, row-major,
// 1 = noise pixel, taken from a dark frame of the whole sensor window.
//
// Threads: detect() runs on the application's thread while the capture thread
// repairs frames with map(). Detection builds a new map aside and publishes it
// whole, so a frame is always repaired with one complete map.
class NoiseMap {
public:
    static constexpr uint32_t kWidth = 2048;
    static constexpr uint32_t kHeight = 1536;
    static constexpr uint32_t kHorizontalOffset = 28;
    static constexpr uint32_t kVerticalOffset = 16;
    static constexpr std::size_t kBytes = std::size_t(kWidth) * kHeight;
    static constexpr uint8_t kThreshold = 30;
    static constexpr int32_t kWrongWindow = 5;
    static constexpr std::string_view kCoverLensText = "You Must Cover the Lens to Get an Whole Dark Image!";
    static constexpr std::string_view kCoverLensCaption = "Warning";

    // Fills `destination` (kBytes) with one raw frame of the current capture
    // settings; returns the acquisition status, 0 for success.
    using Grab = std::function<int32_t(std::span<uint8_t> destination)>;
    // Shows the text to the user and returns once it is acknowledged.
    using Confirm = std::function<void(std::string_view text, std::string_view caption)>;

    static bool isFullSensorWindow(const CapInfo& stored);
    // Dark-frame samples of 30 or more become 1, the rest 0.
    static void threshold(std::span<uint8_t> frame);

    // Whole detection: refuses any other window with kWrongWindow (no
    // message); asks for the covered lens, grabs, and on success publishes the
    // new map. A failed grab leaves no valid map. Returns the grab status.
    int32_t detect(const CapInfo& stored, const Grab& grab, const Confirm& confirm);

    bool valid() const { return valid_.load(std::memory_order_acquire); }
    // The current map, or null while none is valid. Take it once per frame;
    // the pointer keeps that map alive through a later detection.
    std::shared_ptr<const std::vector<uint8_t>> map() const;

private:
    mutable std::mutex mutex_;  // guards map_
    std::shared_ptr<const std::vector<uint8_t>> map_;
    std::atomic<bool> valid_{false};
};

}  // namespace tarn::device
