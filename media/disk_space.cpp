/*
 * Reports the free space a recording can still use and forecasts how long until it runs out.
 * freeBytesAt asks statvfs about the path and falls back to the path's folder. DiskFillForecast
 * keeps a ring of up to eight time-and-size samples spaced at least 0.625 s apart (5 / 8). Its
 * rate is the size gained between the oldest and newest sample over the time between them, and
 * secondsLeft divides that rate into the free bytes.
 */
#include "disk_space.h"

#include <sys/statvfs.h>

namespace tarn::media {

std::optional<uint64_t> freeBytesAt(const std::string& path) {
    struct statvfs st {};
    std::string where = path;
    if (::statvfs(where.c_str(), &st) != 0) {
        // A file not made yet: its folder.
        const auto slash = where.find_last_of('/');
        where = slash == std::string::npos ? "." : slash == 0 ? "/" : where.substr(0, slash);
        if (::statvfs(where.c_str(), &st) != 0) return std::nullopt;
    }
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
    return uint64_t(st.f_bavail) * st.f_frsize;
}

void DiskFillForecast::reset() { count_ = head_ = 0; }

void DiskFillForecast::sample(double seconds, uint64_t bytes) {
    // Keeps samples at least a window's eighth apart, so the ring spans the
    // whole window at any call rate.
    if (count_) {
        const Sample& last = samples_[(head_ + count_ - 1) % kSamples];
        if (seconds - last.seconds < kWindowSeconds / kSamples) return;
    }
    if (count_ == kSamples) {
        head_ = (head_ + 1) % kSamples;
        --count_;
    }
    samples_[(head_ + count_++) % kSamples] = Sample{seconds, bytes};
}

double DiskFillForecast::bytesPerSecond() const {
    if (count_ < 2) return 0;
    const Sample& first = samples_[head_];
    const Sample& last = samples_[(head_ + count_ - 1) % kSamples];
    const double span = last.seconds - first.seconds;
    // Less than a second of history, or no growth, reads as no rate; the unsigned subtraction
    // below therefore only runs when last is larger.
    if (span < 1 || last.bytes <= first.bytes) return 0;
    return double(last.bytes - first.bytes) / span;
}

std::optional<double> DiskFillForecast::secondsLeft(uint64_t freeBytes) const {
    const double rate = bytesPerSecond();
    if (rate <= 0) return std::nullopt;
    return double(freeBytes) / rate;
}

}  // namespace tarn::media
