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

}  // namespace qnw
