#pragma once
// What the processor offers beyond plain x86-64, asked once. The hot loops that spell out
// their AVX2 build (weighted sums, direct transforms, sums of spectra) choose it here and
// keep a plain build for any other processor; both give the same bits, as neither fuses a
// multiply with an add.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QNW_HAVE_AVX2_BUILD 1
#define QNW_TARGET_AVX2 __attribute__((target("avx2")))
// Eight doubles a step, with compares into masks, for the loops whose work is arithmetic
// rather than memory (many taps a value).
#define QNW_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq")))
#endif

namespace qnw {

// True when the AVX2 builds may run (never on a processor or a compiler without them).
bool HasAvx2();
// True when the AVX-512 builds (foundation, vector lengths, doublewords) may run.
bool HasAvx512();

}  // namespace qnw
