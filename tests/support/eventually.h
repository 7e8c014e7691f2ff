#pragma once
// Waiting for what another thread brings about: poll until the condition
// holds, then check it. The limit only bounds a stall; it is generous
// because two cores shared with builds, or a sanitizer, make a moment on a
// quiet machine last seconds. A test waits for the very state it then
// checks, never for one thing before reading another delivered later.
//
//   ASSERT_TRUE(tarn::test::eventually([&] { return seen.size() >= 3; }));
//
// Qt tests use QTRY_VERIFY_WITH_TIMEOUT / QTRY_COMPARE_WITH_TIMEOUT with
// kGenerousWaitMs, which also run the event loop while they wait.
#include <chrono>
#include <thread>

namespace tarn::test {

inline constexpr int kGenerousWaitMs = 30000;

template <class Condition>
bool eventually(Condition holds, std::chrono::milliseconds limit = std::chrono::milliseconds(kGenerousWaitMs)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return holds();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tarn::test
