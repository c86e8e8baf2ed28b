#include "common/usable_value.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/cpu_features.h"

#ifdef QNW_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace qnw {

namespace {

constexpr std::uint32_t ExponentCarry(float value) {
    return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) + 0x00800000u;
}

// Every value read and every row written passes here, so the test is on the bits, in one
// pass without an early exit: a float is not finite exactly when its exponent bits are all
// set, and then adding one to the exponent carries into the sign bit. Integer ands, adds
// and ors vectorise with any instruction set; the comparisons of floats did not.
bool AllFinitePlain(const float* v, std::size_t n) {
    std::uint32_t carried[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t j = 0; j < 4; ++j) carried[j] |= ExponentCarry(v[i + j]);
    std::uint32_t all = carried[0] | carried[1] | carried[2] | carried[3];
    for (; i < n; ++i) all |= ExponentCarry(v[i]);
    return (all & 0x80000000u) == 0;
}

#ifdef QNW_HAVE_AVX2_BUILD
// The same on 32 values a step, in four registers, so that the reader's gate costs a small
// part of what reading the values did.
QNW_TARGET_AVX2 inline __m256i ExponentCarry8(const float* p) {
    const __m256i exponent = _mm256_set1_epi32(0x7f800000), one = _mm256_set1_epi32(0x00800000);
    return _mm256_add_epi32(_mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), exponent), one);
}

QNW_TARGET_AVX2 bool AllFiniteAvx2(const float* v, std::size_t n) {
    __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0, c3 = c0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        c0 = _mm256_or_si256(c0, ExponentCarry8(v + i));
        c1 = _mm256_or_si256(c1, ExponentCarry8(v + i + 8));
        c2 = _mm256_or_si256(c2, ExponentCarry8(v + i + 16));
        c3 = _mm256_or_si256(c3, ExponentCarry8(v + i + 24));
    }
    for (; i + 8 <= n; i += 8) c0 = _mm256_or_si256(c0, ExponentCarry8(v + i));
    const __m256i all = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
    const bool finite = _mm256_movemask_ps(_mm256_castsi256_ps(all)) == 0;
    // The wide registers are cleared before the plain code runs: left dirty, they slow
    // every SSE instruction after them until the next clear (the compiler leaves them so
    // on a tail call).
    _mm256_zeroupper();
    return finite && AllFinitePlain(v + i, n - i);
}
#endif

// The gate's look: the sign bit set where the gate changes the value, that is where it
// is not finite (the carry above) or lies below the null threshold and is not kNullValue
// (as unsigned words, a negative float lies further below zero the larger its word).
constexpr std::uint32_t kNullBits = std::bit_cast<std::uint32_t>(kNullValue);
constexpr std::uint32_t kThresholdBits = std::bit_cast<std::uint32_t>(kNullThreshold);

constexpr std::uint32_t GateCarry(float value) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(value);
    return ExponentCarry(value) | (u > kThresholdBits && u != kNullBits ? 0x80000000u : 0u);
}

bool AllAsGatedPlain(const float* v, std::size_t n) {
    std::uint32_t carried[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t j = 0; j < 4; ++j) carried[j] |= GateCarry(v[i + j]);
    std::uint32_t all = carried[0] | carried[1] | carried[2] | carried[3];
    for (; i < n; ++i) all |= GateCarry(v[i]);
    return (all & 0x80000000u) == 0;
}

#ifdef QNW_HAVE_AVX2_BUILD
QNW_TARGET_AVX2 inline __m256i GateCarry8(const float* p) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i exponent = _mm256_set1_epi32(0x7f800000), one = _mm256_set1_epi32(0x00800000);
    const __m256i carry = _mm256_add_epi32(_mm256_and_si256(u, exponent), one);
    // An unsigned comparison through the signed one, both sides with their sign bit flipped.
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i below = _mm256_cmpgt_epi32(_mm256_xor_si256(u, flip),
                                             _mm256_set1_epi32(static_cast<int>(kThresholdBits ^ 0x80000000u)));
    const __m256i null = _mm256_cmpeq_epi32(u, _mm256_set1_epi32(static_cast<int>(kNullBits)));
    return _mm256_or_si256(carry, _mm256_andnot_si256(null, below));
}

QNW_TARGET_AVX2 bool AllAsGatedAvx2(const float* v, std::size_t n) {
    __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0, c3 = c0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        c0 = _mm256_or_si256(c0, GateCarry8(v + i));
        c1 = _mm256_or_si256(c1, GateCarry8(v + i + 8));
        c2 = _mm256_or_si256(c2, GateCarry8(v + i + 16));
        c3 = _mm256_or_si256(c3, GateCarry8(v + i + 24));
    }
    for (; i + 8 <= n; i += 8) c0 = _mm256_or_si256(c0, GateCarry8(v + i));
    const __m256i all = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
    const bool asGated = _mm256_movemask_ps(_mm256_castsi256_ps(all)) == 0;
    _mm256_zeroupper();  // as in AllFiniteAvx2
    return asGated && AllAsGatedPlain(v + i, n - i);
}
#endif

}  // namespace

bool AllAsGated(std::span<const float> values) {
#ifdef QNW_HAVE_AVX2_BUILD
    if (values.size() >= 32 && HasAvx2()) return AllAsGatedAvx2(values.data(), values.size());
#endif
    return AllAsGatedPlain(values.data(), values.size());
}

void GateRead(std::span<float> values) {
    float* v = values.data();
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) v[i] = (GateCarry(v[i]) & 0x80000000u) != 0 ? kNullValue : v[i];
}

bool AllFinite(std::span<const float> values) {
#ifdef QNW_HAVE_AVX2_BUILD
    if (values.size() >= 32 && HasAvx2()) return AllFiniteAvx2(values.data(), values.size());
#endif
    return AllFinitePlain(values.data(), values.size());
}

std::size_t NullNonFinite(std::span<float> values) {
    // The same bit test, and a select rather than a branch: the loop vectorises.
    float* v = values.data();
    const std::size_t n = values.size();
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool bad = (std::bit_cast<std::uint32_t>(v[i]) & 0x7f800000u) == 0x7f800000u;
        v[i] = bad ? kNullValue : v[i];
        replaced += bad ? 1u : 0u;
    }
    return replaced;
}

const std::vector<float>& UsableOrder::Sorted() {
    if (!sorted_) {
        std::sort(values_.begin(), values_.end());
        sorted_ = true;
    }
    return values_;
}

float UsableOrder::Quantile(double q) {
    if (values_.empty()) return kNullValue;
    const auto& v = Sorted();
    const double at = std::clamp(q, 0.0, 1.0) * static_cast<double>(v.size() - 1);
    return v[static_cast<std::size_t>(at)];
}

float UsableOrder::Median() {
    if (values_.empty()) return kNullValue;
    const auto& v = Sorted();
    const std::size_t n = v.size();
    if (n % 2) return v[n / 2];
    return ResultValue((static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2.0);
}

}  // namespace qnw
