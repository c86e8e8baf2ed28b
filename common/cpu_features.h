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

// The builds of a vectorised loop, narrowest first.
enum class VectorPath { kScalar = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest build the processor (and this compiler) can run.
VectorPath WidestVectorPath();

// The widest build the loops may choose: the processor's, unless narrowed. The
// environment variable QNW_VECTOR_PATH ("scalar", "avx2" or "avx512") narrows it for a
// whole run; SetVectorPathLimit narrows it from then on (tests run every build of a loop
// in one process so). A limit wider than the processor's changes nothing. The loops ask
// at every call, so a change holds for the next call.
VectorPath VectorPathLimit();
void SetVectorPathLimit(VectorPath limit);
// "scalar", "avx2" or "avx512".
const char* VectorPathName(VectorPath path);

// True when the AVX2 builds may run (never on a processor or a compiler without them,
// nor under a scalar limit).
bool HasAvx2();
// True when the AVX-512 builds (foundation, vector lengths, doublewords) may run.
bool HasAvx512();

}  // namespace qnw
