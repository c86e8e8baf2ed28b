#include "common/weighted_sum.h"

#include <algorithm>
#include <cfloat>

#include "common/usable_value.h"

namespace qnw {
namespace {

// The loops are written once and compiled twice, for plain x86-64 and for AVX2. Selects
// in place of branches let both vectorise; the product of a value that is not usable (a
// null, a NaN, an infinity) is computed and dropped, never added.
#define QNW_ACCUMULATE_BODY                                                          \
    for (std::size_t k = 0; k < n; ++k) {                                             \
        const float v = spectrum[k];                                                  \
        const double product = weight * static_cast<double>(v);                       \
        const bool present = (v > kNullThreshold) & (v <= FLT_MAX);                    \
        sums[k] += present ? product : 0.0;                                          \
        weights[k] += present ? weight : 0.0;                                         \
    }

#define QNW_FINISH_BODY(FALLBACK)                                                     \
    for (std::size_t k = 0; k < n; ++k) {                                             \
        const double w = weights[k];                                                  \
        const double mean = sums[k] / (w != 0.0 ? w : 1.0);                           \
        const double high = mean > static_cast<double>(FLT_MAX) ? FLT_MAX : mean;     \
        const double bounded = high < -static_cast<double>(FLT_MAX) ? -FLT_MAX : high; \
        const float other = (FALLBACK);                                               \
        values[k] = w != 0.0 ? static_cast<float>(bounded) : other;                   \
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

void AccumulatePlain(const float* __restrict spectrum, double weight, double* __restrict sums,
                     double* __restrict weights, std::size_t n) {
    QNW_ACCUMULATE_BODY
}

void AddSumsPlain(const double* __restrict sums, const double* __restrict weights, double weight,
                  double* __restrict toSums, double* __restrict toWeights, std::size_t n) {
    QNW_ADD_SUMS_BODY
}

void FinishPlain(const double* __restrict sums, const double* __restrict weights,
                 const float* __restrict fallback, float* __restrict values, std::size_t n) {
    if (fallback == nullptr) {
        QNW_FINISH_BODY(kNullValue)
    } else {
        QNW_FINISH_BODY(fallback[k])
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QNW_HAVE_AVX2_BUILD 1
__attribute__((target("avx2"))) void AccumulateAvx2(const float* __restrict spectrum, double weight,
                                                    double* __restrict sums,
                                                    double* __restrict weights, std::size_t n) {
    QNW_ACCUMULATE_BODY
}

__attribute__((target("avx2"))) void AddSumsAvx2(const double* __restrict sums,
                                                 const double* __restrict weights, double weight,
                                                 double* __restrict toSums,
                                                 double* __restrict toWeights, std::size_t n) {
    QNW_ADD_SUMS_BODY
}

__attribute__((target("avx2"))) void FinishAvx2(const double* __restrict sums,
                                                const double* __restrict weights,
                                                const float* __restrict fallback,
                                                float* __restrict values, std::size_t n) {
    if (fallback == nullptr) {
        QNW_FINISH_BODY(kNullValue)
    } else {
        QNW_FINISH_BODY(fallback[k])
    }
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// The AVX2 build where the processor has it, chosen once.
#ifdef QNW_HAVE_AVX2_BUILD
#define QNW_CHOSEN(plain, avx2) (HasAvx2() ? (avx2) : (plain))
#else
#define QNW_CHOSEN(plain, avx2) (plain)
#endif

}  // namespace

void AccumulateSpectrum(std::span<const float> spectrum, double weight, std::span<double> sums,
                        std::span<double> weights) {
    static const AccumulateFn accumulate = QNW_CHOSEN(AccumulatePlain, AccumulateAvx2);
    const std::size_t n = std::min({spectrum.size(), sums.size(), weights.size()});
    accumulate(spectrum.data(), weight, sums.data(), weights.data(), n);
}

void AccumulateSums(std::span<const double> sums, std::span<const double> weights, double weight,
                    std::span<double> toSums, std::span<double> toWeights) {
    static const AddSumsFn addSums = QNW_CHOSEN(AddSumsPlain, AddSumsAvx2);
    const std::size_t n = std::min({sums.size(), weights.size(), toSums.size(), toWeights.size()});
    addSums(sums.data(), weights.data(), weight, toSums.data(), toWeights.data(), n);
}

void FinishSpectrum(std::span<const double> sums, std::span<const double> weights,
                    std::span<float> values) {
    static const FinishFn finish = QNW_CHOSEN(FinishPlain, FinishAvx2);
    const std::size_t n = std::min({sums.size(), weights.size(), values.size()});
    finish(sums.data(), weights.data(), nullptr, values.data(), n);
}

void FinishSpectrum(std::span<const double> sums, std::span<const double> weights,
                    std::span<const float> fallback, std::span<float> values) {
    static const FinishFn finish = QNW_CHOSEN(FinishPlain, FinishAvx2);
    const std::size_t n =
        std::min({sums.size(), weights.size(), fallback.size(), values.size()});
    finish(sums.data(), weights.data(), fallback.data(), values.data(), n);
}

}  // namespace qnw
