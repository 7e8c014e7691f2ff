/*
 * Writes timestamped diagnostic lines to stderr only when QN_USB2_LOG is set.
 */
#include "engine/event_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tarn::engine {

bool eventLogEnabled() {
    // Read once on first call, so setting or clearing the variable later changes nothing.
    static const bool on = std::getenv("QN_USB2_LOG") != nullptr;
    return on;
}

void logEvent(const char* format, ...) {
    if (!eventLogEnabled()) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char text[256];
    va_list args;
    va_start(args, format);
    // Messages longer than 255 characters are truncated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "tarnapi %lld.%03ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000, text);
}

}  // namespace tarn::engine
