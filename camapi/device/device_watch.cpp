#include "device_watch.h"

#include "camera_list.h"
#include "device_link.h"

namespace tarn::device {

namespace {
// After a change report, a few quick rescans catch a socket or device that
// appeared a moment before it could be opened.
constexpr std::chrono::milliseconds kSettlePeriod{50};
constexpr int kSettleScans = 3;
}  // namespace

DeviceWatch& DeviceWatch::instance() {
    // Never destroyed: a link may give up its camera from a static destructor.
    static DeviceWatch& watch = *std::make_unique<DeviceWatch>().release();
    return watch;
}

void DeviceWatch::hold(const std::string& scope, const std::string& serial) {
    std::lock_guard l(mutex_);
    ++held_[{scope, serial}];
}

void DeviceWatch::release(const std::string& scope, const std::string& serial) {
    std::lock_guard l(mutex_);
    auto it = held_.find({scope, serial});
    if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

void DeviceWatch::setCallback(Callback callback, void* user, void (*threadStart)()) {
    std::unique_lock l(mutex_);
    if (!exited_ && std::this_thread::get_id() == watcherId_) {
        // From inside the callback: the thread carries on with the new one, or
        // ends after this call when it is null.
        callback_ = callback;
        user_ = user;
        return;
    }
    l.unlock();
    std::lock_guard setter(setterMutex_);
    l.lock();
    callback_ = callback;
    user_ = user;
    const uint64_t begun = calls_;
    cv_.wait(l, [&] { return !inCall_ || calls_ != begun; });
    // The call waited for may have set another: this later setting stands.
    callback_ = callback;
    user_ = user;
    if (callback && !exited_) return;
    stopThread(l);
    if (!callback) return;

    l.unlock();
    transport_ = makeDefaultTransport();
    notifier_ = transport_->changeNotifier();
    scope_ = transport_->markerScope();
    present_ = scan();
    // A held camera away now comes back with an event.
    lost_.clear();
    std::set<std::string> attached;
    for (const auto& [slot, cam] : present_) attached.insert(cam.serial);
    l.lock();
    for (const auto& [key, links] : held_)
        if (key.first == scope_ && !attached.count(key.second)) lost_.insert(key.second);
    stopping_ = false;
    exited_ = false;
    thread_ = std::thread([this, threadStart] { run(threadStart); });
    watcherId_ = thread_.get_id();
}

void DeviceWatch::stopThread(std::unique_lock<std::mutex>& l) {
    if (!thread_.joinable()) return;
    stopping_ = true;
    if (notifier_) notifier_->interrupt();
    cv_.notify_all();
    l.unlock();
    thread_.join();
    l.lock();
    watcherId_ = {};
}

void DeviceWatch::run(void (*threadStart)()) {
    if (threadStart) threadStart();
    int settle = 0;
    for (;;) {
        {
            std::lock_guard l(mutex_);
            if (stopping_ || !callback_) {
                exited_ = true;
                return;
            }
        }
        const auto period = settle > 0 ? kSettlePeriod : notifier_ ? kSafetyPeriod : kPollPeriod;
        bool changed = false;
        if (notifier_) {
            changed = notifier_->wait(period);
        } else {
            std::unique_lock l(mutex_);
            cv_.wait_for(l, period, [this] { return stopping_; });
        }
        {
            std::lock_guard l(mutex_);
            if (stopping_) continue;
        }
        settle = changed ? kSettleScans : std::max(settle - 1, 0);
        deliver(update(scan()));
    }
}

std::map<int, DeviceWatch::Attached> DeviceWatch::scan() {
    std::map<int, Attached> now;
    try {
        for (auto& cam : listCameras(*transport_, kMaxSerialChars)) {
            // A camera that did not answer for its serial this time (busy
            // with a transfer, a loaded machine) is still the one seen before.
            if (auto was = present_.find(cam.slot);
                cam.serial.empty() && was != present_.end() && was->second.attachment == cam.attachment)
                cam.serial = was->second.serial;
            now[cam.slot] = Attached{std::move(cam.serial), std::move(cam.attachment)};
        }
    } catch (const std::bad_alloc&) {
        return present_;  // no change seen rather than every camera gone
    }
    return now;
}

DeviceWatch::Events DeviceWatch::update(const std::map<int, Attached>& now) {
    std::set<std::string> attached, held;
    for (const auto& [slot, cam] : now) attached.insert(cam.serial);
    {
        std::lock_guard l(mutex_);
        for (const auto& [key, links] : held_)
            if (key.first == scope_) held.insert(key.second);
    }
    std::erase_if(lost_, [&](const std::string& s) { return !held.count(s); });

    // A held camera replugged between two scans is lost and back at once:
    // its link has to take it again all the same.
    Events events;
    for (const auto& [slot, cam] : present_) {
        if (auto it = now.find(slot); it != now.end() && it->second == cam) continue;
        events.emplace_back(kCameraRemoved, cam.serial);
        if (held.count(cam.serial) && lost_.insert(cam.serial).second) events.emplace_back(kCameraLost, cam.serial);
    }
    for (const auto& [slot, cam] : now) {
        if (auto it = present_.find(slot); it != present_.end() && it->second == cam) continue;
        events.emplace_back(kCameraArrived, cam.serial);
        if (lost_.erase(cam.serial)) events.emplace_back(kCameraBack, cam.serial);
    }
    present_ = now;
    // Cameras a link took or gave up since the last scan.
    for (const auto& serial : held) {
        if (!attached.count(serial) && lost_.insert(serial).second)
            events.emplace_back(kCameraLost, serial);
        else if (attached.count(serial) && lost_.erase(serial))
            events.emplace_back(kCameraBack, serial);
    }
    return events;
}

void DeviceWatch::deliver(const Events& events) {
    for (const auto& [event, serial] : events) {
        Callback callback;
        void* user;
        {
            std::lock_guard l(mutex_);
            if (stopping_ || !callback_) return;
            callback = callback_;
            user = user_;
            inCall_ = true;
            ++calls_;
        }
        callback(event, serial.c_str(), user);
        {
            std::lock_guard l(mutex_);
            inCall_ = false;
        }
        cv_.notify_all();
    }
}

}  // namespace tarn::device
