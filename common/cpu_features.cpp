#include "common/cpu_features.h"

namespace qnw {

bool HasAvx2() {
#ifdef QNW_HAVE_AVX2_BUILD
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool HasAvx512() {
#ifdef QNW_HAVE_AVX2_BUILD
    // The processor's answer covers the system's too: libgcc asks whether the wide
    // registers are saved across switches before it reports these.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
               __builtin_cpu_supports("avx512dq") != 0 && HasAvx2();
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace qnw
