/*
 * Names the calling thread and sets its nice value from the API priority; a negative nice value is
 * raised to the floor that RLIMIT_NICE allows, and a refused change is ignored.
 */
#include "engine/thread_priority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tarn::engine {

int niceForPriority(int32_t priority) {
    // Each priority step is two nice steps, negated: 2 gives -4, -15 gives 30 clamped to 19, and
    // 15 gives -30 clamped to -20.
    const int64_t nice = -2 * int64_t(priority);
    return int(std::clamp<int64_t>(nice, -20, 19));
}

void applyThreadPriority(const char* name, int32_t priority) {
    pthread_setname_np(pthread_self(), name);
    int nice = niceForPriority(priority);
    // Without the privilege a thread may not go below the limit's floor.
    rlimit limit{};
    // A limit of r lets nice go down to 20 - r, so r = 25 turns an asked -20 into -5; r is capped
    // at 40.
    if (nice < 0 && ::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        nice = std::max(nice, 20 - int(std::min<rlim_t>(limit.rlim_cur, 40)));
    (void)::setpriority(PRIO_PROCESS, ::gettid(), nice);
}

}  // namespace tarn::engine
