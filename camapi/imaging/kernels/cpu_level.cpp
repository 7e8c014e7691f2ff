/*
 * Reports per level whether this processor runs it, through GCC's runtime queries on x86 and only
 * Baseline elsewhere; bestCpuLevel() tries levels from highest down and keeps the first accepted
 * one in a function-local static, computed once.
 */
#include "imaging/kernels/cpu_level.h"

#include <initializer_list>

namespace tarn::imaging {

bool cpuHas(CpuLevel level) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Plain runtime queries rather than load-time clones: they work in
    // sanitizer builds too.
    __builtin_cpu_init();
    switch (level) {
        case CpuLevel::Baseline:
            return true;
        case CpuLevel::Ssse3:
            return __builtin_cpu_supports("ssse3");
        case CpuLevel::Avx2:
            return __builtin_cpu_supports("avx2");
        case CpuLevel::Avx512:
            // Avx512 needs all five features, vbmi included, so a processor with AVX-512 but
            // without VBMI is reported below Avx512.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512vbmi");
    }
    return false;
#else
    return level == CpuLevel::Baseline;
#endif
}

CpuLevel bestCpuLevel() {
    static const CpuLevel best = [] {
        for (auto l : {CpuLevel::Avx512, CpuLevel::Avx2, CpuLevel::Ssse3})
            if (cpuHas(l)) return l;
        return CpuLevel::Baseline;
    }();
    return best;
}

}  // namespace tarn::imaging
