#pragma once
// Process-wide camera arrival and removal events, and lost and back for the
// cameras that links of this process hold. One thread, running while a
// callback is set, rescans the slots when the transport reports a change
// (inotify for the simulator, libusb hot-plug) or, without such reports,
// every kPollPeriod.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "transport.h"

namespace tarn::device {

inline constexpr uint32_t kCameraArrived = 1;
inline constexpr uint32_t kCameraRemoved = 2;
inline constexpr uint32_t kCameraLost = 3;  // a camera a link of this process holds
inline constexpr uint32_t kCameraBack = 4;

class DeviceWatch {
public:
    using Callback = void (*)(uint32_t event, const char* serial, void* user);

    static constexpr std::chrono::milliseconds kPollPeriod{250};
    // A rescan now and then even with change reports, for one that was missed.
    static constexpr std::chrono::milliseconds kSafetyPeriod{2000};

    static DeviceWatch& instance();

    // Replaces the callback; null stops the events. Apart from inside the
    // callback itself, no call of the former callback runs or starts once
    // this returns. Cameras attached when events start give no arrival.
    // threadStart runs first on the watching thread.
    void setCallback(Callback callback, void* user, void (*threadStart)() = nullptr);

    // A link of this process took (hold) or gave up for good (release) the
    // camera with this serial on the bus of this marker scope.
    void hold(const std::string& scope, const std::string& serial);
    void release(const std::string& scope, const std::string& serial);

    DeviceWatch() = default;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

private:
    using Key = std::pair<std::string, std::string>;  // marker scope, serial
    using Events = std::vector<std::pair<uint32_t, std::string>>;
    struct Attached {
        std::string serial;
        std::string attachment;  // a replug in the same slot changes it
        bool operator==(const Attached&) const = default;
    };

    void run(void (*threadStart)());
    // The attached cameras of the vendor by slot.
    std::map<int, Attached> scan();
    Events update(const std::map<int, Attached>& now);
    void deliver(const Events& events);
    void stopThread(std::unique_lock<std::mutex>& lock);

    std::mutex setterMutex_;  // one setter at a time, except from inside the callback

    std::mutex mutex_;  // guards the members up to cv_
    Callback callback_ = nullptr;
    void* user_ = nullptr;
    bool inCall_ = false;        // the watching thread is inside the callback
    bool stopping_ = false;      // the watching thread is to end
    bool exited_ = true;         // the watching thread left its loop (or never ran)
    uint64_t calls_ = 0;         // callback calls begun
    std::thread::id watcherId_;  // of the running watching thread
    std::map<Key, int> held_;    // links per camera; written by any thread
    std::condition_variable cv_;

    std::thread thread_;  // started and joined by setters
    // Owned by the watching thread while it runs, by the setter otherwise.
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<ChangeNotifier> notifier_;
    std::string scope_;
    std::map<int, Attached> present_;
    std::set<std::string> lost_;
};

}  // namespace tarn::device
