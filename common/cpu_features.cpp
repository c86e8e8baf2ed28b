/*
 * Combines what the processor can run, found once per process, with an adjustable limit shared by
 * all threads. The limit is read from the environment at its first use and can be replaced later;
 * HasAvx2 and HasAvx512 need both to agree.
 */
#include "common/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qnw {
namespace {

bool ProcessorHasAvx2() {
#ifdef QNW_HAVE_AVX2_BUILD
    static const bool has = [] {
        // Needed in case a static initialiser asks before libgcc's own constructor has filled in
        // the processor data.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool ProcessorHasAvx512() {
#ifdef QNW_HAVE_AVX2_BUILD
    // The processor's answer covers the system's too: libgcc asks whether the wide
    // registers are saved across switches before it reports these.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
               __builtin_cpu_supports("avx512dq") != 0 && ProcessorHasAvx2();
    }();
    return has;
#else
    return false;
#endif
}

VectorPath LimitFromEnvironment() {
    const char* text = std::getenv("QNW_VECTOR_PATH");
    if (text == nullptr) return VectorPath::kAvx512;
    if (std::strcmp(text, "scalar") == 0) return VectorPath::kScalar;
    if (std::strcmp(text, "avx2") == 0) return VectorPath::kAvx2;
    // Matching is exact, so "AVX2" in capitals narrows nothing.
    return VectorPath::kAvx512;
}

std::atomic<int>& Limit() {
    // Built on the first call, so later changes to the environment variable have no effect.
    static std::atomic<int> limit{static_cast<int>(LimitFromEnvironment())};
    return limit;
}

}  // namespace

VectorPath WidestVectorPath() {
    if (ProcessorHasAvx512()) return VectorPath::kAvx512;
    return ProcessorHasAvx2() ? VectorPath::kAvx2 : VectorPath::kScalar;
}

VectorPath VectorPathLimit() { return static_cast<VectorPath>(Limit().load(std::memory_order_relaxed)); }

void SetVectorPathLimit(VectorPath limit) {
    // Relaxed order is enough: the limit publishes no other data.
    Limit().store(static_cast<int>(limit), std::memory_order_relaxed);
}

const char* VectorPathName(VectorPath path) {
    switch (path) {
        case VectorPath::kScalar: return "scalar";
        case VectorPath::kAvx2: return "avx2";
        case VectorPath::kAvx512: return "avx512";
    }
    return "scalar";
}

// Relies on the enumerators' order: a limit of kAvx512 (2) also admits kAvx2 (1).
bool HasAvx2() { return ProcessorHasAvx2() && VectorPathLimit() >= VectorPath::kAvx2; }

bool HasAvx512() { return ProcessorHasAvx512() && VectorPathLimit() >= VectorPath::kAvx512; }

}  // namespace qnw
