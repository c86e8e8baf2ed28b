#pragma once
// What the processor offers beyond plain x86-64, asked once. The hot loops that spell out
// their AVX2 build (weighted sums, direct transforms, sums of spectra) choose it here and
// keep a plain build for any other processor; both give the same bits, as neither fuses a
// multiply with an add.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QNW_HAVE_AVX2_BUILD 1
#define QNW_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace qnw {

// True when the AVX2 builds may run (never on a processor or a compiler without them).
bool HasAvx2();

}  // namespace qnw
