/*
 * Holds the handle's capture record and its derived bitmap header under one lock, so a reader
 * never gets one without the other. The static helpers decimate or translate a record without
 * touching that state, and the adopt methods merge worker threads' changes field by field.
 */
#include "engine/capture_settings.h"

namespace tarn::engine {

CapInfo CaptureSettings::decimated(const CapInfo& cap) {
    CapInfo c = cap;
    const uint32_t f = QN_DecimationFactor(c.Control);
    // Example: a Width of 1280 and a Height of 960 with a factor of 2 give 640 x 480, and integer
    // division drops any remainder.
    c.Width /= f;
    c.Height /= f;
    return c;
}

device::WireCapInfo CaptureSettings::toWire(const CapInfo& cap) {
    device::WireCapInfo w;
    w.buffer = 0;  // a host address means nothing to the camera
    w.height = cap.Height;
    w.width = cap.Width;
    w.horizontalOffset = cap.HorizontalOffset;
    w.verticalOffset = cap.VerticalOffset;
    w.exposure = cap.Exposure;
    w.gain = {cap.Gain[0], cap.Gain[1], cap.Gain[2]};
    w.control = cap.Control;
    w.mode = cap.Mode;
    w.reserved = cap.Reserved;
    return w;
}

void CaptureSettings::apply(const CapInfo& cap) {
    CapInfo copy = decimated(cap);
    copy.Mode = 0;
    copy.Reserved = 0;
    std::lock_guard g(lock_);
    // Buffer keeps the pointer set through setBuffer, so applying new settings never detaches the
    // raw buffer the fetching thread fills.
    copy.Buffer = cap_.Buffer;
    cap_ = copy;
    header_ = BitmapInfoHeader::forStoredCapInfo(cap_);
}

void CaptureSettings::setBuffer(uint8_t* raw) {
    std::lock_guard g(lock_);
    cap_.Buffer = raw;
}

CapInfo CaptureSettings::get() const {
    std::lock_guard g(lock_);
    return cap_;
}

BitmapInfoHeader CaptureSettings::header() const {
    std::lock_guard g(lock_);
    return header_;
}

void CaptureSettings::adoptOffsets(const CapInfo& before, const CapInfo& after) {
    std::lock_guard g(lock_);
    if (cap_.VerticalOffset == before.VerticalOffset) cap_.VerticalOffset = after.VerticalOffset;
    if (cap_.HorizontalOffset == before.HorizontalOffset) cap_.HorizontalOffset = after.HorizontalOffset;
}

void CaptureSettings::adoptExposureAndGains(const CapInfo& before, const CapInfo& after) {
    std::lock_guard g(lock_);
    if (after.Exposure != before.Exposure) cap_.Exposure = after.Exposure;
    for (int i = 0; i < 3; ++i)
        if (after.Gain[i] != before.Gain[i]) cap_.Gain[i] = after.Gain[i];
}

}  // namespace tarn::engine
