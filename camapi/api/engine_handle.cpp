#include "api/engine_handle.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tarn::engine {

namespace {

struct HandleTable {
    std::mutex lock;
    // Numbers grow and are never reused: 2^64 opens outlast any process.
    uint64_t last = 0;
    std::unordered_map<uint64_t, std::unique_ptr<CameraEngine>> engines;  // guarded by lock
};

HandleTable& table() {
    // Never destroyed: a handle may be closed from a static destructor.
    static auto* t = new HandleTable;
    return *t;
}

uint64_t numberOf(CameraHandle h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

CameraEngine* fromHandle(CameraHandle h) {
    if (!h) return nullptr;
    HandleTable& t = table();
    std::lock_guard g(t.lock);
    const auto it = t.engines.find(numberOf(h));
    return it == t.engines.end() ? nullptr : it->second.get();
}

CameraHandle registerEngine(std::unique_ptr<CameraEngine> engine) {
    HandleTable& t = table();
    std::lock_guard g(t.lock);
    // Odd steps away from small numbers and from aligned addresses, so that
    // neither a count nor a pointer passed by mistake is taken for a handle.
    const uint64_t number = (++t.last << 4) | 0x9;
    t.engines.emplace(number, std::move(engine));
    return reinterpret_cast<CameraHandle>(uintptr_t(number));
}

std::unique_ptr<CameraEngine> releaseHandle(CameraHandle h) {
    if (!h) return nullptr;
    HandleTable& t = table();
    std::lock_guard g(t.lock);
    const auto it = t.engines.find(numberOf(h));
    if (it == t.engines.end()) return nullptr;
    auto engine = std::move(it->second);
    t.engines.erase(it);
    return engine;
}

}  // namespace tarn::engine
