#include "common/cyclic_analysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/cpu_features.h"
#include "common/numerics.h"
#include "common/parameter_set.h"
#include "common/usable_value.h"

#ifdef QNW_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace qnw {
namespace {

// Sorts ascending (1) or descending (-1), the first `sorted` places at least (the whole
// array by default); SortedCopy sorts a copy. Called per pixel, so not the quadratic exchange sort;
// equal values are interchangeable for every use here. NaNs go last either way so that a
// corrupt channel can never break the sort's ordering.
void SortInPlace(float* work, int n, int direction, int sorted = -1) {
    const int k = sorted < 0 ? n : std::min(sorted, n);
    auto sort = [work, n, k](auto before) {
        if (k < n)
            std::partial_sort(work, work + k, work + n, before);
        else
            std::sort(work, work + n, before);
    };
    if (direction == 1) {
        sort([](float a, float b) { return (!std::isnan(a) && std::isnan(b)) || a < b; });
    } else if (direction == -1) {
        sort([](float a, float b) { return (!std::isnan(a) && std::isnan(b)) || a > b; });
    }
}

void SortedCopy(const float* values, float* work, int n, int direction, int sorted = -1) {
    std::copy(values, values + n, work);
    SortInPlace(work, n, direction, sorted);
}

int Cyclic(int k, int n) {
    int r = k % n;
    return r < 0 ? r + n : r;
}

}  // namespace

namespace {

// The spectrum an analysis reads: itself when every channel is usable, else a copy whose
// blank channels are bridged (FillUnusableChannels), kept per thread so that a pixel costs
// no allocation. Null when no channel holds a value.
const float* Bridged(const float* spectrum, int n) {
    bool all = true;
    for (int k = 0; k < n; ++k) all &= IsUsableValue(spectrum[k]);
    if (all) return spectrum;
    thread_local std::vector<float> bridged;
    bridged.resize(static_cast<std::size_t>(n));
    return FillUnusableChannels(spectrum, bridged.data(), n) > 0 ? bridged.data() : nullptr;
}

}  // namespace

void SortedExtremeLevel(int mode, const float* values, float* work, int n, int direction,
                        float fraction, float& level) {
    if (n < 1 || (direction != 1 && direction != -1)) return;
    if (mode < 1 || mode > 3) return;
    // Blank and non-finite channels are no part of the level: the extremes are those of
    // the channels that hold a value.
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (IsUsableValue(values[i])) work[m++] = values[i];
    if (m == 0) {
        level = kNullValue;
        return;
    }
    const int k = mode == 1 ? std::clamp(RoundToInt(static_cast<float>(m) * fraction), 1, m)
                            : (mode == 2 ? 3 : 1);
    // Only the extremes that make the level need their places: a full sort per pixel
    // would cost the line maps most of their time.
    SortInPlace(work, m, direction, k);
    if (mode == 1) {
        double sum = 0.0;
        for (int i = 0; i < k; ++i) sum += work[i];
        level = ResultValue(sum / static_cast<double>(k));
    } else if (mode == 2) {
        if (m >= 3) {
            const double sum = static_cast<double>(work[0]) + work[1] + work[2];
            level = ResultValue(sum / 3.0);
        } else if (m == 2) {
            level = ResultValue((static_cast<double>(work[0]) + work[1]) * 0.5);
        } else {
            level = work[0];
        }
    } else {
        level = work[0];
    }
}

int FillUnusableChannels(const float* spectrum, float* out, int n) {
    if (n < 1) return 0;
    int first = -1, usable = 0;
    for (int k = 0; k < n; ++k) {
        if (!IsUsableValue(spectrum[k])) continue;
        if (first < 0) first = k;
        ++usable;
    }
    if (usable == 0) {
        std::fill(out, out + n, kNullValue);
        return 0;
    }
    // From each usable channel to the next one round the cycle, the channels between are
    // on the straight line joining them.
    int from = first;
    for (int step = 0; step < usable; ++step) {
        int to = Cyclic(from + 1, n);
        int gap = 1;
        while (!IsUsableValue(spectrum[to])) {
            to = Cyclic(to + 1, n);
            ++gap;
        }
        const double a = spectrum[from], b = spectrum[to];
        out[from] = spectrum[from];
        for (int j = 1; j < gap; ++j)
            out[Cyclic(from + j, n)] = static_cast<float>(a + (b - a) * j / gap);
        from = to;
    }
    return usable;
}

void WrapCyclicPosition(float& position, int n) {
    if (n < 1 || !std::isfinite(position) || IsNull(position)) return;
    const float cycle = static_cast<float>(n);
    // Far from the cycle, repeated additions would never move a large float: reduce first.
    if (std::fabs(position) > 4.0f * cycle)
        position = static_cast<float>(std::fmod(static_cast<double>(position), static_cast<double>(n)));
    while (position < 0.0f) position += cycle;
    while (position >= cycle) position -= cycle;
}

namespace {

// Where a finite fractional channel falls in the cycle of n: the channel below it in
// 0..n-1 and the weight of the next one.
struct CyclicPlace {
    int channel;
    double weight;
};
CyclicPlace PlaceInCycle(double position, int n) {
    // One channel is its own neighbour: weighing it against itself would only add
    // rounding, so every position reads it as it stands.
    if (n == 1) return {0, 0.0f};
    const double base = std::floor(position);
    double weight = position - base;
    // A weight too small to matter reads the channel as it stands, so that a null beside
    // it stays out (a resampling onto the same channels gives the channels back); a
    // fraction that close to 1 is the next channel.
    double next = base;
    if (weight <= kNegligibleFraction) {
        weight = 0.0;
    } else if (weight >= 1.0 - kNegligibleFraction) {
        weight = 0.0;
        next = base + 1.0;
    }
    // The base reduced in double: no loop whose length grows with the position.
    double reduced = std::fmod(next, static_cast<double>(n));
    if (reduced < 0.0) reduced += n;
    int i0 = static_cast<int>(reduced);
    if (i0 >= n) i0 = 0;
    return {i0, weight};
}

// The value between channel i0 and the next one (i1) with the weight of i1 (0 or above
// kNegligibleFraction), formed in double and rounded once: two values near the float
// range, or near its smallest normal values, mix as they would at any other scale.
float Between(float v0, float v1, double weight) {
    if (!IsUsableValue(v0)) return kNullValue;
    if (weight == 0.0) return v0;
    if (!IsUsableValue(v1)) return kNullValue;
    // Between the two values: it rounds to a usable float whenever they are usable.
    return static_cast<float>((1.0 - weight) * v0 + weight * v1);
}


// out[k] = Between(v0[k], v1[k], weight) for k < count: runs of a shifted spectrum.
void BetweenRunPlain(const float* v0, const float* v1, float* out, std::size_t count, double weight) {
    for (std::size_t k = 0; k < count; ++k) out[k] = Between(v0[k], v1[k], weight);
}

#ifdef QNW_HAVE_AVX2_BUILD
// IsUsableValue on four values held in double, as a mask.
QNW_TARGET_AVX2 inline __m256d UsableAvx2(__m256d v) {
    const __m256d threshold = _mm256_set1_pd(static_cast<double>(kNullThreshold));
    const __m256d largest = _mm256_set1_pd(static_cast<double>(FLT_MAX));
    return _mm256_and_pd(_mm256_cmp_pd(v, threshold, _CMP_GT_OQ), _mm256_cmp_pd(v, largest, _CMP_LE_OQ));
}

// Four values a step, in double: Between's tests as masks and its double products and sum
// as they are (no fused multiply-add), each value rounded to float once: the same bits.
QNW_TARGET_AVX2 void BetweenRunAvx2(const float* v0, const float* v1, float* out, std::size_t count,
                                    double weight) {
    const __m256d null = _mm256_set1_pd(static_cast<double>(kNullValue));
    const __m256d w = _mm256_set1_pd(weight), rest = _mm256_set1_pd(1.0 - weight);
    const bool alone = weight == 0.0;
    // The last one to three values through masked loads and stores (the lanes beyond are
    // neither read nor written), so that a short run costs no scalar tail.
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    for (std::size_t k = 0; k < count; k += 4) {
        const bool whole = k + 4 <= count;
        const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(std::min<std::size_t>(count - k, 4))), lanes);
        const __m256d a = _mm256_cvtps_pd(whole ? _mm_loadu_ps(v0 + k) : _mm_maskload_ps(v0 + k, mask));
        __m256d value = a, usable = UsableAvx2(a);
        if (!alone) {
            const __m256d b = _mm256_cvtps_pd(whole ? _mm_loadu_ps(v1 + k) : _mm_maskload_ps(v1 + k, mask));
            value = _mm256_add_pd(_mm256_mul_pd(rest, a), _mm256_mul_pd(w, b));
            usable = _mm256_and_pd(usable, UsableAvx2(b));
        }
        const __m128 result = _mm256_cvtpd_ps(_mm256_blendv_pd(null, value, usable));
        if (whole)
            _mm_storeu_ps(out + k, result);
        else
            _mm_maskstore_ps(out + k, mask, result);
    }
}
#endif

}  // namespace

float GuardedLinearValue(float v0, float v1, double weight) {
    if (!(weight > kNegligibleFraction)) return Between(v0, v1, 0.0);
    if (weight >= 1.0 - kNegligibleFraction) return Between(v1, v0, 0.0);
    return Between(v0, v1, weight);
}

float CyclicLinearValue(const float* spectrum, int n, double position) {
    if (n < 1 || !std::isfinite(position)) return kNullValue;
    const CyclicPlace at = PlaceInCycle(position, n);
    return Between(spectrum[at.channel], spectrum[at.channel + 1 == n ? 0 : at.channel + 1], at.weight);
}

void CyclicShiftSpectrum(const float* in, float* out, int n, double shift) {
    if (n < 1) return;
    if (!std::isfinite(shift)) {
        std::fill(out, out + n, kNullValue);
        return;
    }
    // k + shift has the base k + floor(shift) and the same fraction for every k, so the
    // values are CyclicLinearValue's channel by channel.
    const CyclicPlace at = PlaceInCycle(shift, n);
#ifdef QNW_HAVE_AVX2_BUILD
    const auto run = HasAvx2() ? BetweenRunAvx2 : BetweenRunPlain;
#else
    static const auto run = BetweenRunPlain;
#endif
    // Channels i0 .. n-1, the turn from n-1 to 0, then 0 .. i0-1: two contiguous runs.
    const std::size_t size = static_cast<std::size_t>(n), i0 = static_cast<std::size_t>(at.channel);
    const std::size_t first = size - i0 - 1;
    run(in + i0, in + i0 + 1, out, first, at.weight);
    out[first] = Between(in[size - 1], in[0], at.weight);
    run(in, in + 1, out + first + 1, i0, at.weight);
}

int CyclicBarycentre(const float* spectrum, int n, int from, int to, float level, float& position,
                     float& meanExcess) {
    if (n < 1) {
        position = meanExcess = 0.0f;
        return 1;
    }
    from = Cyclic(from, n);
    to = Cyclic(to, n);
    const int end = to < from ? to + n : to;
    double sum_kd = 0.0, sum_d = 0.0, sum_k = 0.0;
    for (int k = from; k <= end; ++k) {
        const float v = spectrum[k < n ? k : k - n];
        if (!IsUsableValue(v)) continue;  // a channel without a value weighs nothing
        const double d = static_cast<double>(v) - level;
        sum_kd += k * d;
        sum_d += d;
        sum_k += k;
    }
    if (sum_d == 0.0 || sum_k == 0.0) {
        position = meanExcess = 0.0f;
        return 1;
    }
    double at = sum_kd / sum_d;
    if (at >= n) at -= n;
    position = static_cast<float>(at);
    meanExcess = ResultValue(sum_kd / sum_k);
    return 0;
}

int AnalyseCyclicPeak(int mode, int percent, int count, const float* spectrum, float* work, int n,
                      int sign, float& position, float& height, int32_t& extremeChannel,
                      float& continuum, float& halfLevel) {
    position = height = kNullValue;
    if (n < 1 || (mode != 1 && mode != 2) || (sign != 1 && sign != -1)) return 1;
    const float* v = Bridged(spectrum, n);
    if (v == nullptr) return 1;

    float lowest = kNoUpperLimit, highest = kNullValue;
    int low_at = -999, high_at = -999;
    for (int k = 0; k < n; ++k) {
        if (v[k] < lowest) {
            lowest = v[k];
            low_at = k;
        }
        if (v[k] > highest) {
            highest = v[k];
            high_at = k;
        }
    }
    // A spectrum that is flat, or that no comparison could place (NaN, out of range).
    if (lowest == highest || low_at < 0 || high_at < 0) return 1;

    const float extreme = sign == 1 ? highest : lowest;
    const int peak = sign == 1 ? high_at : low_at;
    extremeChannel = peak;
    auto beside_extreme = [&](float x) { return sign == 1 ? x < extreme : x > extreme; };

    // A second extreme is one the spectrum climbs back to. Start at the first channel of
    // the peak's plateau, so a flat top that straddles the seam counts once.
    int start = peak;
    for (int j = 1; j < n && v[Cyclic(start - 1, n)] == extreme; ++j) start = Cyclic(start - 1, n);
    for (int j = 1; j < n; ++j) {
        int k = Cyclic(start + j, n);
        if (v[k] == extreme && beside_extreme(v[Cyclic(k - 1, n)])) return 2;
    }

    float cont;
    if (mode == 1) {
        // Walk away from the line until the slope has turned back `count` times in a row.
        auto walk = [&](int step) {
            float previous = v[peak];
            int run = 0;
            int at = peak;
            for (int j = 1; j < n; ++j) {
                at = Cyclic(peak + step * j, n);
                float d = v[at] - previous;
                bool turned = sign == 1 ? d > 0.0f : d < 0.0f;
                run = turned ? run + 1 : 0;
                previous = v[at];
                if (run >= count) break;
            }
            return at;
        };
        const int right_end = walk(1);
        const int left_end = walk(-1);
        cont = v[right_end];
        if (sign == 1 ? v[left_end] > cont : v[left_end] < cont) cont = v[left_end];
    } else {
        SortedCopy(v, work, n, -sign);
        // The 100 % end is the last sorted value, not the first one again.
        int k = std::clamp(RoundToInt(static_cast<float>(percent) * 0.01f * static_cast<float>(n)),
                           0, n - 1);
        cont = work[k];
    }
    continuum = cont;
    // Halved in double: two values near the float range have their mean in it.
    halfLevel = static_cast<float>((static_cast<double>(extreme) + cont) * 0.5);

    auto back_at_continuum = [&](float x) { return sign == 1 ? x <= cont : x >= cont; };
    int left_cross = peak, right_cross = peak;
    for (int j = 0; j < n; ++j) {
        left_cross = Cyclic(peak - j, n);
        if (back_at_continuum(v[left_cross])) break;
    }
    for (int j = 0; j < n; ++j) {
        right_cross = Cyclic(peak + j, n);
        if (back_at_continuum(v[right_cross])) break;
    }

    int from = left_cross, to = right_cross;
    if (left_cross == right_cross) {
        if (mode == 2 && left_cross == peak) {
            // The peak does not rise above the continuum: the line is that one channel.
            position = static_cast<float>(peak);
            height = ResultValue(static_cast<double>(v[peak]) - cont);
            return 0;
        }
        from = Cyclic(left_cross + 1, n);
        to = Cyclic(left_cross - 1, n);
    }

    float found = 0.0f, excess = 0.0f;
    int failed = CyclicBarycentre(v, n, from, to, cont, found, excess);
    if (failed != 0 || !(found >= 0.0f) || !std::isfinite(found)) return 3;
    WrapCyclicPosition(found, n);
    position = found;
    height = excess;
    return 0;
}

int HalfLevelWidth(const float* spectrum, int n, int peakChannel, float peakPosition, float level,
                   int sign, float& left, float& right, float& width) {
    left = right = width = kNotFound;
    if (n < 1 || peakChannel < 0 || peakChannel >= n || (sign != 1 && sign != -1)) return 1;
    if (peakPosition == kNotFound || !std::isfinite(peakPosition) || IsNull(peakPosition)) return 1;
    const float* v = Bridged(spectrum, n);
    if (v == nullptr) return 1;
    const double s = sign;
    auto beyond = [&](int k) { return s * v[k] < s * level; };

    int a = -1, b = -1;
    for (int j = 0; j <= n && a < 0; ++j)
        if (beyond(Cyclic(peakChannel - j, n))) a = Cyclic(peakChannel - j, n);
    for (int j = 1; j <= n && b < 0; ++j)
        if (beyond(Cyclic(peakChannel + j, n))) b = Cyclic(peakChannel + j, n);
    if (a < 0 || b < 0) return 1;

    // In double: the differences of values near the float range, and the crossings found
    // from them, are those of the same spectrum at any other scale.
    const double va = v[a], va1 = v[Cyclic(a + 1, n)];
    const double vb = v[b], vb1 = v[Cyclic(b - 1, n)];
    double den = s * va1 - s * va;
    const double l = a + (den != 0.0 ? (s * level - s * va) / den : 0.0);
    den = s * vb1 - s * vb;
    const double r = (b - 1) + (den != 0.0 ? (s * vb1 - s * level) / den : 0.0);
    double w = r - l;
    if (w < 0.0) w += n;
    left = static_cast<float>(l);
    right = static_cast<float>(r);
    width = static_cast<float>(w);
    return 0;
}

void SumBeyondLevel(const float* spectrum, int n, int sign, int startChannel, float level,
                    float& sum) {
    sum = kNullValue;
    if (n < 1 || (sign != 1 && sign != -1)) return;
    const int start = Cyclic(startChannel, n);
    // A flux near the float range is summed in double and rounded once; one beyond it is
    // an infinity, which the writer makes null and counts.
    double total = 0.0;
    bool added = false;
    // A channel back at the level ends the run on its side.
    auto ends_run = [&](float x) { return sign == 1 ? x <= level : x >= level; };

    int visited = 0;
    bool stopped = false;
    for (; visited < n; ++visited) {
        float x = spectrum[Cyclic(start + visited, n)];
        if (!IsUsableValue(x)) continue;
        if (ends_run(x)) {
            stopped = true;
            break;
        }
        total += sign == 1 ? static_cast<double>(x) - level : static_cast<double>(level) - x;
        added = true;
    }
    // Going back from the start: the first pass already took the start channel, and when
    // it went all the way round it took every channel.
    if (stopped && visited > 0) {
        for (int j = 1; j < n; ++j) {
            float x = spectrum[Cyclic(start - j, n)];
            if (!IsUsableValue(x)) continue;
            if (ends_run(x)) break;
            total += sign == 1 ? static_cast<double>(x) - level : static_cast<double>(level) - x;
            added = true;
        }
    }
    if (added) sum = RoundedResult(total);
}

}  // namespace qnw
