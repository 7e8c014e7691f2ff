#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tarn::media {

// Bytes the user can still write on the file system that holds path (a
// file or a folder); none when it cannot be told.
std::optional<uint64_t> freeBytesAt(const std::string& path);

// How fast a recording fills its disk, from the sizes seen over the last
// few seconds. Not thread-safe.
class DiskFillForecast {
public:
    static constexpr double kWarnSeconds = 60;

    void reset();
    // The file's size at a moment (seconds from any fixed origin).
    void sample(double seconds, uint64_t bytes);
    // Bytes per second over the window; 0 until two samples a second apart.
    double bytesPerSecond() const;
    // Seconds until freeBytes are used at that rate; none when not growing.
    std::optional<double> secondsLeft(uint64_t freeBytes) const;

private:
    static constexpr int kSamples = 8;
    static constexpr double kWindowSeconds = 5;
    struct Sample {
        double seconds;
        uint64_t bytes;
    };
    Sample samples_[kSamples]{};
    int count_ = 0, head_ = 0;  // ring, head_ the oldest
};

}  // namespace tarn::media
