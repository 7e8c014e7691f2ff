#pragma once
// The capture record a camera handle stores, with the bitmap header derived
// from it: both change together under one lock.
//
// Threads: the controlling thread replaces the record; the preview's fetching
// thread reads it once per frame and writes back the even offsets of the
// noise repair; the capture thread reads it and writes back what the
// exposure and white-balance controllers changed. Every member is guarded by
// lock_.
#include <mutex>

#include "device/wire.h"
#include "imaging/bitmap/bitmap_info_header.h"
#include "qn_usb2.h"

namespace tarn::engine {

using imaging::BitmapInfoHeader;

class CaptureSettings {
public:
    // The record's Width and Height after decimation.
    static CapInfo decimated(const CapInfo& cap);
    static device::WireCapInfo toWire(const CapInfo& cap);

    // Replaces the record (all but Buffer, Mode and Reserved; sizes
    // decimated) and its header.
    void apply(const CapInfo& cap);
    void setBuffer(uint8_t* raw);
    CapInfo get() const;
    BitmapInfoHeader header() const;

    // The noise repair's offsets, each only while the record still holds
    // the one the frame was taken with: an offset set meanwhile stays.
    void adoptOffsets(const CapInfo& before, const CapInfo& after);
    // The controllers' exposure and gains: only the fields they changed from
    // before, since the application may have set others meanwhile.
    void adoptExposureAndGains(const CapInfo& before, const CapInfo& after);

private:
    mutable std::mutex lock_;
    CapInfo cap_{};            // lock_
    BitmapInfoHeader header_;  // lock_
};

}  // namespace tarn::engine
