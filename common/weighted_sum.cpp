/*
 * Forms weighted means of float arrays in which null values take no part, each position k on its
 * own. A sum of weight times value and a sum of the weights that counted are kept side by side in
 * double, and the mean is their quotient, rounded to float at the end. This goes either in steps
 * (accumulate each input into arrays that start at zero, add partial sums together, then finish)
 * or in one pass over all inputs, the taps. The public functions cut the lengths to the shortest
 * span and pick a plain, AVX2 or AVX-512 loop, which must agree in their results.
 */
#include "common/weighted_sum.h"

#include <algorithm>
#include <cfloat>

#include "common/cpu_features.h"
#include "common/usable_value.h"

#ifdef QNW_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace qnw {
namespace {

// The plain loops, for any x86-64 and for the few channels past the AVX2 build's last
// step of four: the product of a value that is not usable (a null, a NaN, an infinity) is
// computed and dropped, never added.
#define QNW_ACCUMULATE_BODY                                                          \
    for (std::size_t k = 0; k < n; ++k) {                                             \
        const float v = spectrum[k];                                                  \
        const double product = weight * static_cast<double>(v);                       \
        const bool present = (v > kNullThreshold) & (v <= FLT_MAX);                    \
        sums[k] += present ? product : 0.0;                                          \
        weights[k] += present ? weight : 0.0;                                         \
    }

// FALLBACK is an expression put into the loop, so it may use k, as fallback[k] does. Where no
// weight counted the division is by 1 instead of 0, and its result is then dropped for the
// fallback.
#define QNW_FINISH_BODY(FALLBACK)                                                     \
    for (std::size_t k = 0; k < n; ++k) {                                             \
        const double w = weights[k];                                                  \
        const double mean = sums[k] / (w != 0.0 ? w : 1.0);                           \
        const float other = (FALLBACK);                                               \
        values[k] = w != 0.0 ? static_cast<float>(mean) : other;                      \
    }

// Partial sums carry no nulls: a plain weighted add of both arrays.
#define QNW_ADD_SUMS_BODY                                                             \
    for (std::size_t k = 0; k < n; ++k) {                                             \
        toSums[k] += weight * sums[k];                                                \
        toWeights[k] += weight * weights[k];                                          \
    }

using AddSumsFn = void (*)(const double* __restrict, const double* __restrict, double,
                           double* __restrict, double* __restrict, std::size_t);
using AccumulateFn = void (*)(const float* __restrict, double, double* __restrict,
                              double* __restrict, std::size_t);
using FinishFn = void (*)(const double* __restrict, const double* __restrict,
                          const float* __restrict, float* __restrict, std::size_t);

// Adds to what the arrays already hold. With weight 0.5, a value of 4 adds 2 to its sum and 0.5 to
// its weight, while a null adds 0 to both and so leaves the mean alone. The __restrict pointers
// promise that the arrays do not overlap.
void AccumulatePlain(const float* __restrict spectrum, double weight, double* __restrict sums,
                     double* __restrict weights, std::size_t n) {
    QNW_ACCUMULATE_BODY
}

// Both arrays are scaled by the same weight, which keeps the mean right: a partial sum of 6 over
// weight 2, added with weight 0.5, brings 3 over 1, still a mean of 3.
void AddSumsPlain(const double* __restrict sums, const double* __restrict weights, double weight,
                  double* __restrict toSums, double* __restrict toWeights, std::size_t n) {
    QNW_ADD_SUMS_BODY
}

void FinishPlain(const double* __restrict sums, const double* __restrict weights,
                 const float* __restrict fallback, float* __restrict values, std::size_t n) {
    // The pointer is tested once, outside the loops, so that neither loop has to ask again at each
    // channel; a null pointer means kNullValue for every channel without weight.
    if (fallback == nullptr) {
        QNW_FINISH_BODY(kNullValue)
    } else {
        QNW_FINISH_BODY(fallback[k])
    }
}

#ifdef QNW_HAVE_AVX2_BUILD
// IsUsableValue of four values widened to doubles (exactly, so the compares agree): above
// the null threshold and not beyond the float range, false for a NaN.
QNW_TARGET_AVX2 inline __m256d UsableLanes(__m256d v) {
    // Both limits are floats widened to double, as the values are. The ordered compares give false
    // for a NaN, so it fails here without a test of its own.
    const __m256d threshold = _mm256_set1_pd(static_cast<double>(kNullThreshold));
    const __m256d highest = _mm256_set1_pd(static_cast<double>(FLT_MAX));
    return _mm256_and_pd(_mm256_cmp_pd(v, threshold, _CMP_GT_OQ), _mm256_cmp_pd(v, highest, _CMP_LE_OQ));
}

// The compiler leaves the selects above as branches, so the AVX2 build spells its four
// channels a step out: the same products, sums and quotients per channel, each rounded as
// the plain loop rounds it (no fused multiply-add), so both builds give the same bits.
QNW_TARGET_AVX2 void AccumulateAvx2(const float* __restrict spectrum, double weight,
                                                    double* __restrict sums,
                                                    double* __restrict weights, std::size_t n) {
    const __m256d w = _mm256_set1_pd(weight);
    std::size_t k = 0;
    // Whole steps of four only, so no load or store passes the end of an array. The loads and
    // stores are the unaligned kind: the caller's arrays need no special alignment.
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(spectrum + k));
        const __m256d present = UsableLanes(v);
        const __m256d product = _mm256_mul_pd(w, v);
        // The mask is all ones or all zeros in each lane, so the "and" keeps the product or turns
        // it into +0.0. A NaN or infinite product is wiped out this way before the addition, where
        // it would have spoiled the sum for good.
        _mm256_storeu_pd(sums + k, _mm256_add_pd(_mm256_loadu_pd(sums + k), _mm256_and_pd(present, product)));
        _mm256_storeu_pd(weights + k, _mm256_add_pd(_mm256_loadu_pd(weights + k), _mm256_and_pd(present, w)));
    }
    // The shared loop body counts from 0, so the pointers move past the finished channels and n
    // becomes what is left. With n = 10 the wide loop stops at k = 8, and the plain body does the
    // last 2.
    spectrum += k, sums += k, weights += k, n -= k;
    QNW_ACCUMULATE_BODY
}

QNW_TARGET_AVX2 void AddSumsAvx2(const double* __restrict sums,
                                                 const double* __restrict weights, double weight,
                                                 double* __restrict toSums,
                                                 double* __restrict toWeights, std::size_t n) {
    const __m256d w = _mm256_set1_pd(weight);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // A multiplication and a separate addition, each rounded, as in QNW_ADD_SUMS_BODY; a fused
        // operation would round once and could differ in the last bit.
        _mm256_storeu_pd(toSums + k, _mm256_add_pd(_mm256_loadu_pd(toSums + k),
                                                   _mm256_mul_pd(w, _mm256_loadu_pd(sums + k))));
        _mm256_storeu_pd(toWeights + k, _mm256_add_pd(_mm256_loadu_pd(toWeights + k),
                                                      _mm256_mul_pd(w, _mm256_loadu_pd(weights + k))));
    }
    // All four pointers must move together with n, or the remaining channels would be added to the
    // wrong places.
    sums += k, weights += k, toSums += k, toWeights += k, n -= k;
    QNW_ADD_SUMS_BODY
}

QNW_TARGET_AVX2 void FinishAvx2(const double* __restrict sums,
                                                const double* __restrict weights,
                                                const float* __restrict fallback,
                                                float* __restrict values, std::size_t n) {
    // Follows QNW_FINISH_BODY lane by lane: compare the weight with zero, divide by the weight or
    // by 1, then choose between mean and fallback.
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m128 null = _mm_set1_ps(kNullValue);
    // The low half of each 64-bit lane: a double lane's mask as a float lane's.
    const __m256i halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d w = _mm256_loadu_pd(weights + k);
        const __m256d some = _mm256_cmp_pd(w, zero, _CMP_NEQ_UQ);  // w != 0.0, true for a NaN
        // The blend takes the weight where it is not zero and 1 elsewhere, so a channel without
        // weight divides by 1 and never forms 0/0.
        const __m256d mean = _mm256_div_pd(_mm256_loadu_pd(sums + k), _mm256_blendv_pd(one, w, some));
        const __m128 other = fallback != nullptr ? _mm_loadu_ps(fallback + k) : null;
        // The mask was made on 64-bit lanes but has to steer four 32-bit floats. Elements 0, 2, 4
        // and 6 are the low halves of the four double masks; gathered in the lower 128 bits they
        // line up with the floats.
        const __m128 keep = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_castpd_ps(some), halves));
        _mm_storeu_ps(values + k, _mm_blendv_ps(other, _mm256_cvtpd_ps(mean), keep));
    }
    sums += k, weights += k, values += k, n -= k;
    if (fallback == nullptr) {
        QNW_FINISH_BODY(kNullValue)
    } else {
        // Moved only in this branch, since in the other one there is no array to step through.
        fallback += k;
        QNW_FINISH_BODY(fallback[k])
    }
}

#endif

// The widest build the processor has and the limit allows, chosen at each call.
#ifdef QNW_HAVE_AVX2_BUILD
#define QNW_CHOSEN(plain, avx2) (HasAvx2() ? (avx2) : (plain))
// AVX-512 is asked for first, then AVX2, so the plain loop is the last resort. Only the one-pass
// functions have an AVX-512 form; the step-by-step ones use QNW_CHOSEN.
#define QNW_CHOSEN_WIDE(plain, avx2, avx512) (HasAvx512() ? (avx512) : HasAvx2() ? (avx2) : (plain))
#else
// The macros drop the names of the wide functions unread, so the callers below compile unchanged
// in a build where those functions do not exist.
#define QNW_CHOSEN(plain, avx2) (plain)
#define QNW_CHOSEN_WIDE(plain, avx2, avx512) (plain)
#endif


// ---- the same sums over many taps in one pass ----

// One value's sums over the taps, as the tap-by-tap loops make them.
inline void SumOneValue(const float* const* inputs, const double* w, std::size_t taps, std::size_t i,
                        double& sum, double& weight) {
    // Starts from zero and goes through the taps in order, so the additions and their roundings
    // are the same as those of AccumulatePlain called once per tap on cleared arrays. Changing the
    // order of the taps could change the last bits.
    double s = 0.0, ws = 0.0;
    for (std::size_t t = 0; t < taps; ++t) {
        const float v = inputs[t][i];
        const double product = w[t] * static_cast<double>(v);
        const bool present = IsUsableValue(v);
        s += present ? product : 0.0;
        ws += present ? w[t] : 0.0;
    }
    // The outputs are overwritten, not added to; whatever they held before is lost.
    sum = s, weight = ws;
}

// The counterpart of SumOneValue for inputs that are themselves sums: there is no test for nulls,
// because a place without usable values already holds 0 in both arrays. Each tap's weight scales
// the sum and the weight alike, as in AddSumsPlain.
inline void CarryOneValue(const double* const* sums, const double* const* weights, const double* w,
                          std::size_t taps, std::size_t i, double& sum, double& weight) {
    double s = 0.0, ws = 0.0;
    for (std::size_t t = 0; t < taps; ++t) {
        s += w[t] * sums[t][i];
        ws += w[t] * weights[t][i];
    }
    sum = s, weight = ws;
}

// FinishSpectrum's value.
inline float FinishOneValue(double sum, double w, float other) {
    // A weight of exactly zero counts as no value. That is so when every tap was null, when there
    // were no taps, and also when the weights cancel, such as 1 and -1.
    const double mean = sum / (w != 0.0 ? w : 1.0);
    return w != 0.0 ? static_cast<float>(mean) : other;
}

using SumOfTapsFn = void (*)(const float* const*, const double*, std::size_t, double*, double*, std::size_t);
using MeanOfTapsFn = void (*)(const float* const*, const double*, std::size_t, const float*, float*,
                              std::size_t);
using MeanOfSumsFn = void (*)(const double* const*, const double* const*, const double*, std::size_t,
                              const float*, float*, std::size_t);

// The reference for the wide versions, which also call SumOneValue for their own last values.
void SumOfTapsPlain(const float* const* inputs, const double* w, std::size_t taps, double* sums,
                    double* weights, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) SumOneValue(inputs, w, taps, i, sums[i], weights[i]);
}

// Goes straight from the inputs to the means, with no arrays of sums between. For inputs 2, null
// and 8 with weights 1, 2 and 1, the sum is 10 and the weight 2, so the value is 5; the null's
// weight of 2 takes no part.
void MeanOfTapsPlain(const float* const* inputs, const double* w, std::size_t taps,
                     const float* fallback, float* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double s, ws;
        SumOneValue(inputs, w, taps, i, s, ws);
        values[i] = FinishOneValue(s, ws, fallback != nullptr ? fallback[i] : kNullValue);
    }
}

// As MeanOfTapsPlain, but from partial sums. Two taps of weight 1 holding 6 over 2 and 4 over 3
// give 10 / 5 = 2, which is not the mean of their means.
void MeanOfSumsPlain(const double* const* sums, const double* const* weights, const double* w,
                     std::size_t taps, const float* fallback, float* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double s, ws;
        CarryOneValue(sums, weights, w, taps, i, s, ws);
        values[i] = FinishOneValue(s, ws, fallback != nullptr ? fallback[i] : kNullValue);
    }
}

#ifdef QNW_HAVE_AVX2_BUILD
// Four values' means from their sums, as FinishAvx2 makes them.
QNW_TARGET_AVX2 inline __m128 FinishFour(__m256d sums, __m256d w, __m128 other) {
    // True where the weight is not zero, a NaN included, which agrees with the != of
    // FinishOneValue.
    const __m256d some = _mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    const __m256d mean = _mm256_div_pd(sums, _mm256_blendv_pd(_mm256_set1_pd(1.0), w, some));
    const __m128 keep = _mm256_castps256_ps128(
        _mm256_permutevar8x32_ps(_mm256_castpd_ps(some), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    return _mm_blendv_ps(other, _mm256_cvtpd_ps(mean), keep);
}

// The sums of values i .. i + 4L - 1 over every tap, held in registers.
template <int L>
QNW_TARGET_AVX2 inline void SumBlock(const float* const* inputs, const double* w, std::size_t taps,
                                     std::size_t i, __m256d (&s)[L], __m256d (&ws)[L]) {
    #pragma GCC unroll 4
    // L is the number of registers for each of the two sums, four values apiece. The sums stay in
    // them while the taps go by, so memory is written only once a block is complete.
    for (int l = 0; l < L; ++l) s[l] = ws[l] = _mm256_setzero_pd();
    for (std::size_t t = 0; t < taps; ++t) {
        const __m256d weight = _mm256_set1_pd(w[t]);
        // Each input is a pointer to its own value 0, so the same i picks the same position in
        // every tap.
        const float* from = inputs[t] + i;
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) {
            const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(from + 4 * l));
            const __m256d present = UsableLanes(v);
            s[l] = _mm256_add_pd(s[l], _mm256_and_pd(present, _mm256_mul_pd(weight, v)));
            ws[l] = _mm256_add_pd(ws[l], _mm256_and_pd(present, weight));
        }
    }
}

// SumBlock for partial sums: the values are doubles already, so nothing is widened, and no mask is
// needed as nulls were left out when the sums were made.
template <int L>
QNW_TARGET_AVX2 inline void CarryBlock(const double* const* sums, const double* const* weights,
                                       const double* w, std::size_t taps, std::size_t i,
                                       __m256d (&s)[L], __m256d (&ws)[L]) {
    #pragma GCC unroll 4
    for (int l = 0; l < L; ++l) s[l] = ws[l] = _mm256_setzero_pd();
    for (std::size_t t = 0; t < taps; ++t) {
        const __m256d weight = _mm256_set1_pd(w[t]);
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) {
            // Kept as a multiplication followed by an addition, so that each value is rounded as
            // in CarryOneValue.
            s[l] = _mm256_add_pd(s[l], _mm256_mul_pd(weight, _mm256_loadu_pd(sums[t] + i + 4 * l)));
            ws[l] = _mm256_add_pd(ws[l], _mm256_mul_pd(weight, _mm256_loadu_pd(weights[t] + i + 4 * l)));
        }
    }
}

QNW_TARGET_AVX2 void SumOfTapsAvx2(const float* const* inputs, const double* w, std::size_t taps,
                                   double* sums, double* weights, std::size_t n) {
    std::size_t i = 0;
    // Three stages: blocks of 16, then steps of 4, then single values. For n = 23 they do 16, 4
    // and 3 values. The larger block reads the list of taps once for 16 values instead of once for
    // each 4.
    for (; i + 16 <= n; i += 16) {
        __m256d s[4], ws[4];
        SumBlock<4>(inputs, w, taps, i, s, ws);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            _mm256_storeu_pd(sums + i + 4 * l, s[l]);
            _mm256_storeu_pd(weights + i + 4 * l, ws[l]);
        }
    }
    // Fewer than 16 values are left here, so this runs three times at most.
    for (; i + 4 <= n; i += 4) {
        __m256d s[1], ws[1];
        SumBlock<1>(inputs, w, taps, i, s, ws);
        _mm256_storeu_pd(sums + i, s[0]);
        _mm256_storeu_pd(weights + i, ws[0]);
    }
    for (; i < n; ++i) SumOneValue(inputs, w, taps, i, sums[i], weights[i]);
}

// The blocks of SumOfTapsAvx2, finished in registers: each group of four sums goes through
// FinishFour and only the float means are stored.
QNW_TARGET_AVX2 void MeanOfTapsAvx2(const float* const* inputs, const double* w, std::size_t taps,
                                    const float* fallback, float* values, std::size_t n) {
    const __m128 null = _mm_set1_ps(kNullValue);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256d s[4], ws[4];
        SumBlock<4>(inputs, w, taps, i, s, ws);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            // The pointer is tested before the load, as it is null when the caller gave no
            // fallback; kNullValue then stands in every lane.
            const __m128 other = fallback != nullptr ? _mm_loadu_ps(fallback + i + 4 * l) : null;
            _mm_storeu_ps(values + i + 4 * l, FinishFour(s[l], ws[l], other));
        }
    }
    for (; i + 4 <= n; i += 4) {
        __m256d s[1], ws[1];
        SumBlock<1>(inputs, w, taps, i, s, ws);
        _mm_storeu_ps(values + i, FinishFour(s[0], ws[0], fallback != nullptr ? _mm_loadu_ps(fallback + i) : null));
    }
    // The last 0 to 3 values. They must follow the same rule as the lanes above, or a value would
    // depend on its place in the array.
    for (; i < n; ++i) {
        double s, ws;
        SumOneValue(inputs, w, taps, i, s, ws);
        values[i] = FinishOneValue(s, ws, fallback != nullptr ? fallback[i] : kNullValue);
    }
}

// Same stages as MeanOfTapsAvx2, with CarryBlock in place of SumBlock: the partial weights are
// combined along with the partial sums, and the division comes only after the last tap.
QNW_TARGET_AVX2 void MeanOfSumsAvx2(const double* const* sums, const double* const* weights,
                                    const double* w, std::size_t taps, const float* fallback,
                                    float* values, std::size_t n) {
    const __m128 null = _mm_set1_ps(kNullValue);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256d s[4], ws[4];
        CarryBlock<4>(sums, weights, w, taps, i, s, ws);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            const __m128 other = fallback != nullptr ? _mm_loadu_ps(fallback + i + 4 * l) : null;
            _mm_storeu_ps(values + i + 4 * l, FinishFour(s[l], ws[l], other));
        }
    }
    for (; i + 4 <= n; i += 4) {
        __m256d s[1], ws[1];
        CarryBlock<1>(sums, weights, w, taps, i, s, ws);
        _mm_storeu_ps(values + i, FinishFour(s[0], ws[0], fallback != nullptr ? _mm_loadu_ps(fallback + i) : null));
    }
    for (; i < n; ++i) {
        double s, ws;
        CarryOneValue(sums, weights, w, taps, i, s, ws);
        values[i] = FinishOneValue(s, ws, fallback != nullptr ? fallback[i] : kNullValue);
    }
}
#endif

#ifdef QNW_HAVE_AVX2_BUILD
// The same three loops eight values a step. An absent value's product and weight become
// +0.0 through a zeroing mask, as the AVX2 build's "and" makes them, so every lane adds
// what the plain loop adds, in the same order.
QNW_TARGET_AVX512 inline __mmask8 UsableLanes8(__m512d v) {
    // The second compare runs under the mask of the first, so a lane's bit is set only when both
    // limits hold. A NaN fails the first compare and stays out.
    const __mmask8 above = _mm512_cmp_pd_mask(v, _mm512_set1_pd(static_cast<double>(kNullThreshold)), _CMP_GT_OQ);
    return _mm512_mask_cmp_pd_mask(above, v, _mm512_set1_pd(static_cast<double>(FLT_MAX)), _CMP_LE_OQ);
}

// The AVX-512 form of FinishFour. A compare gives one bit per value here, which serves the doubles
// and the floats alike, so no mask has to be rearranged. In both blends a set bit picks the last
// operand: the weight in the first, the mean in the second.
QNW_TARGET_AVX512 inline __m256 FinishEight(__m512d sums, __m512d w, __m256 other) {
    const __mmask8 some = _mm512_cmp_pd_mask(w, _mm512_setzero_pd(), _CMP_NEQ_UQ);
    const __m512d mean = _mm512_div_pd(sums, _mm512_mask_blend_pd(some, _mm512_set1_pd(1.0), w));
    return _mm256_mask_blend_ps(some, other, _mm512_maskz_cvtpd_ps(0xff, mean));
}

// SumBlock with eight values to a register: with L = 4, one call covers 32 values.
template <int L>
QNW_TARGET_AVX512 inline void SumBlock8(const float* const* inputs, const double* w, std::size_t taps,
                                        std::size_t i, __m512d (&s)[L], __m512d (&ws)[L]) {
    #pragma GCC unroll 4
    for (int l = 0; l < L; ++l) s[l] = ws[l] = _mm512_setzero_pd();
    for (std::size_t t = 0; t < taps; ++t) {
        const __m512d weight = _mm512_set1_pd(w[t]);
        const float* from = inputs[t] + i;
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) {
            // The mask 0xff selects all eight lanes, so every float is widened; which of them
            // count is decided on the next line.
            const __m512d v = _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(from + 8 * l));
            const __mmask8 present = UsableLanes8(v);
            // Lanes outside the mask become +0.0, so a null's product never reaches the sum, and
            // its weight is left out in the same way below.
            s[l] = _mm512_add_pd(s[l], _mm512_maskz_mul_pd(present, weight, v));
            ws[l] = _mm512_add_pd(ws[l], _mm512_maskz_mov_pd(present, weight));
        }
    }
}

// CarryBlock on eight doubles a register; both arrays of a tap are read at the same offset, since
// a sum is of use only with its own weight.
template <int L>
QNW_TARGET_AVX512 inline void CarryBlock8(const double* const* sums, const double* const* weights,
                                          const double* w, std::size_t taps, std::size_t i,
                                          __m512d (&s)[L], __m512d (&ws)[L]) {
    #pragma GCC unroll 4
    for (int l = 0; l < L; ++l) s[l] = ws[l] = _mm512_setzero_pd();
    for (std::size_t t = 0; t < taps; ++t) {
        const __m512d weight = _mm512_set1_pd(w[t]);
        #pragma GCC unroll 4
        for (int l = 0; l < L; ++l) {
            s[l] = _mm512_add_pd(s[l], _mm512_mul_pd(weight, _mm512_loadu_pd(sums[t] + i + 8 * l)));
            ws[l] = _mm512_add_pd(ws[l], _mm512_mul_pd(weight, _mm512_loadu_pd(weights[t] + i + 8 * l)));
        }
    }
}

QNW_TARGET_AVX512 void SumOfTapsAvx512(const float* const* inputs, const double* w, std::size_t taps,
                                       double* sums, double* weights, std::size_t n) {
    std::size_t i = 0;
    // Blocks of 32, then steps of 8, then single values: n = 45 is done as 32, 8 and 5.
    for (; i + 32 <= n; i += 32) {
        __m512d s[4], ws[4];
        SumBlock8<4>(inputs, w, taps, i, s, ws);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            _mm512_storeu_pd(sums + i + 8 * l, s[l]);
            _mm512_storeu_pd(weights + i + 8 * l, ws[l]);
        }
    }
    for (; i + 8 <= n; i += 8) {
        __m512d s[1], ws[1];
        SumBlock8<1>(inputs, w, taps, i, s, ws);
        _mm512_storeu_pd(sums + i, s[0]);
        _mm512_storeu_pd(weights + i, ws[0]);
    }
    for (; i < n; ++i) SumOneValue(inputs, w, taps, i, sums[i], weights[i]);
}

// MeanOfTapsAvx2 at twice the width. The sums are eight doubles to a register, while the fallback
// and the means are eight floats, hence the 256-bit loads and stores.
QNW_TARGET_AVX512 void MeanOfTapsAvx512(const float* const* inputs, const double* w, std::size_t taps,
                                        const float* fallback, float* values, std::size_t n) {
    const __m256 null = _mm256_set1_ps(kNullValue);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m512d s[4], ws[4];
        SumBlock8<4>(inputs, w, taps, i, s, ws);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            const __m256 other = fallback != nullptr ? _mm256_loadu_ps(fallback + i + 8 * l) : null;
            _mm256_storeu_ps(values + i + 8 * l, FinishEight(s[l], ws[l], other));
        }
    }
    for (; i + 8 <= n; i += 8) {
        __m512d s[1], ws[1];
        SumBlock8<1>(inputs, w, taps, i, s, ws);
        _mm256_storeu_ps(values + i, FinishEight(s[0], ws[0], fallback != nullptr ? _mm256_loadu_ps(fallback + i) : null));
    }
    // Up to 7 values remain, done by the same one-value functions as in the plain version.
    for (; i < n; ++i) {
        double s, ws;
        SumOneValue(inputs, w, taps, i, s, ws);
        values[i] = FinishOneValue(s, ws, fallback != nullptr ? fallback[i] : kNullValue);
    }
}

// Combines partial sums with CarryBlock8 and divides once per value at the end, in the stages of
// MeanOfTapsAvx512.
QNW_TARGET_AVX512 void MeanOfSumsAvx512(const double* const* sums, const double* const* weights,
                                        const double* w, std::size_t taps, const float* fallback,
                                        float* values, std::size_t n) {
    const __m256 null = _mm256_set1_ps(kNullValue);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m512d s[4], ws[4];
        CarryBlock8<4>(sums, weights, w, taps, i, s, ws);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            const __m256 other = fallback != nullptr ? _mm256_loadu_ps(fallback + i + 8 * l) : null;
            _mm256_storeu_ps(values + i + 8 * l, FinishEight(s[l], ws[l], other));
        }
    }
    for (; i + 8 <= n; i += 8) {
        __m512d s[1], ws[1];
        CarryBlock8<1>(sums, weights, w, taps, i, s, ws);
        _mm256_storeu_ps(values + i, FinishEight(s[0], ws[0], fallback != nullptr ? _mm256_loadu_ps(fallback + i) : null));
    }
    for (; i < n; ++i) {
        double s, ws;
        CarryOneValue(sums, weights, w, taps, i, s, ws);
        values[i] = FinishOneValue(s, ws, fallback != nullptr ? fallback[i] : kNullValue);
    }
}
#endif

}  // namespace

// Call it once for each spectrum on the same two arrays, which must be zero before the first call,
// then FinishSpectrum. Entries past the shortest span stay as they were.
void AccumulateSpectrum(std::span<const float> spectrum, double weight, std::span<double> sums,
                        std::span<double> weights) {
    const AccumulateFn accumulate = QNW_CHOSEN(AccumulatePlain, AccumulateAvx2);
    const std::size_t n = std::min({spectrum.size(), sums.size(), weights.size()});
    accumulate(spectrum.data(), weight, sums.data(), weights.data(), n);
}

// Merges sums made by AccumulateSpectrum into others, which must be started too; the result can be
// merged again or finished. The source and target arrays must not overlap.
void AccumulateSums(std::span<const double> sums, std::span<const double> weights, double weight,
                    std::span<double> toSums, std::span<double> toWeights) {
    const AddSumsFn addSums = QNW_CHOSEN(AddSumsPlain, AddSumsAvx2);
    const std::size_t n = std::min({sums.size(), weights.size(), toSums.size(), toWeights.size()});
    addSums(sums.data(), weights.data(), weight, toSums.data(), toWeights.data(), n);
}

// The null pointer passed for the fallback makes a channel without weight kNullValue. The sums are
// only read, so more can be added afterwards and the mean formed again.
void FinishSpectrum(std::span<const double> sums, std::span<const double> weights,
                    std::span<float> values) {
    const FinishFn finish = QNW_CHOSEN(FinishPlain, FinishAvx2);
    const std::size_t n = std::min({sums.size(), weights.size(), values.size()});
    finish(sums.data(), weights.data(), nullptr, values.data(), n);
}

// The fallback's length counts in the minimum: with an empty one n is 0 and nothing is written,
// unlike in MeanOfTaps, where an empty fallback stands for kNullValue.
void FinishSpectrum(std::span<const double> sums, std::span<const double> weights,
                    std::span<const float> fallback, std::span<float> values) {
    const FinishFn finish = QNW_CHOSEN(FinishPlain, FinishAvx2);
    const std::size_t n =
        std::min({sums.size(), weights.size(), fallback.size(), values.size()});
    finish(sums.data(), weights.data(), fallback.data(), values.data(), n);
}

}  // namespace qnw

namespace qnw {

// The inputs are bare pointers without lengths, so the caller must see to it that each used one
// has as many values as the shorter output. The outputs are overwritten, with zeros when there are
// no taps.
void SumOfTaps(std::span<const float* const> inputs, std::span<const double> weights,
               std::span<double> sums, std::span<double> sumWeights) {
    const SumOfTapsFn sum = QNW_CHOSEN_WIDE(SumOfTapsPlain, SumOfTapsAvx2, SumOfTapsAvx512);
    // A tap needs both an input and a weight; whichever list is longer has its surplus ignored.
    const std::size_t taps = std::min(inputs.size(), weights.size());
    sum(inputs.data(), weights.data(), taps, sums.data(), sumWeights.data(),
        std::min(sums.size(), sumWeights.size()));
}

void MeanOfTaps(std::span<const float* const> inputs, std::span<const double> weights,
                std::span<const float> fallback, std::span<float> values) {
    const MeanOfTapsFn mean = QNW_CHOSEN_WIDE(MeanOfTapsPlain, MeanOfTapsAvx2, MeanOfTapsAvx512);
    const std::size_t taps = std::min(inputs.size(), weights.size());
    // An empty fallback must not shorten the output, so its size counts only when there is one.
    const std::size_t n = fallback.empty() ? values.size() : std::min(values.size(), fallback.size());
    mean(inputs.data(), weights.data(), taps, fallback.empty() ? nullptr : fallback.data(), values.data(), n);
}

// Finishes in one call what AccumulateSums for each tap, then FinishSpectrum, would do. The
// entries of sums and sumWeights belong together by index, and each used array must reach as far
// as the values written.
void MeanOfSums(std::span<const double* const> sums, std::span<const double* const> sumWeights,
                std::span<const double> weights, std::span<const float> fallback,
                std::span<float> values) {
    const MeanOfSumsFn mean = QNW_CHOSEN_WIDE(MeanOfSumsPlain, MeanOfSumsAvx2, MeanOfSumsAvx512);
    const std::size_t taps = std::min({sums.size(), sumWeights.size(), weights.size()});
    const std::size_t n = fallback.empty() ? values.size() : std::min(values.size(), fallback.size());
    mean(sums.data(), sumWeights.data(), weights.data(), taps, fallback.empty() ? nullptr : fallback.data(),
         values.data(), n);
}

}  // namespace qnw
