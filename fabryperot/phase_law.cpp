#include "fabryperot/phase_law.h"

#include <algorithm>
#include <cmath>

#include "common/cyclic_analysis.h"
#include "common/fabry_perot.h"
#include "common/numerics.h"
#include "common/parameter_set.h"
#include "common/usable_value.h"

namespace qnw {
namespace {

// A running mean of phases: v joins after one period's move toward the mean, and the
// mean stays in [0, lz).
void JoinMean(float& mean, int count, float v, int lz) {
    const float half = static_cast<float>(lz) * 0.5f;
    if (v - mean < -half) {
        v += static_cast<float>(lz);
    } else if (v - mean > half) {
        v -= static_cast<float>(lz);
    }
    mean = (static_cast<float>(count) * mean + v) / static_cast<float>(count + 1);
    WrapCyclicPosition(mean, lz);
}

// Removes every value above `limit`, keeping the order of the others; the count left.
int KeepAtMost(std::span<float> list, int n, float limit) {
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (!(list[static_cast<std::size_t>(i)] > limit)) list[static_cast<std::size_t>(kept++)] = list[static_cast<std::size_t>(i)];
    return kept;
}

}  // namespace

void BringWithinHalf(float& v, float ref, float period) {
    // Most values are already there (the difference of two floats is exact in a double).
    if (std::fabs(static_cast<double>(v) - ref) <= 0.5 * period) return;
    // The same fold as velocities about a reference: whole periods, half away stays.
    FoldVelocity(v, ref, period);
}

void CentrePhase::Add(float v, float r, int lz) {
    if (count == 0) {
        phase = v;
        radius = r;
        count = 1;
        return;
    }
    JoinMean(phase, count, v, lz);
    radius = (static_cast<float>(count) * radius + r) / static_cast<float>(count + 1);
    ++count;
}

RadiusTable::RadiusTable(int n, float rmin)
    : phase(static_cast<std::size_t>(n), 0.0f), count(static_cast<std::size_t>(n), 0) {
    radius.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) radius.push_back(rmin + static_cast<float>(k));
}

void RadiusTable::Add(int k, float v, int lz) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (count[i] == 0) {
        phase[i] = v;
    } else {
        JoinMean(phase[i], count[i], v, lz);
    }
    ++count[i];
}

void RadiusTable::DropEmptyAndJoin(int lz) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < phase.size(); ++i) {
        if (count[i] == 0) continue;
        phase[kept] = phase[i];
        count[kept] = count[i];
        radius[kept] = radius[i];
        ++kept;
    }
    phase.resize(kept);
    count.resize(kept);
    radius.resize(kept);
    const float half = static_cast<float>(lz) * 0.5f;
    for (std::size_t i = 1; i < kept; ++i) {
        while (phase[i] < phase[i - 1] - half) phase[i] += static_cast<float>(lz);
        while (phase[i] > phase[i - 1] + half) phase[i] -= static_cast<float>(lz);
    }
}

float ParabolaValue(const RadiusTable& table, float r) {
    const int n = table.Size();
    const std::vector<float>& T = table.phase;
    const std::vector<float>& R = table.radius;
    if (n < 2 || r < R[1]) return T[0];
    // The entry at or below r: entry 0 is below R[1] <= r, so k >= 1 and R[k] > 0.
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(R.begin(), R.end(), r) - R.begin()) - 1;
    float c;
    if (k + 1 >= static_cast<std::size_t>(n)) {
        const float last = R.back();
        c = (T.back() - T[0]) / (last * last);
    } else {
        const float r1 = R[k], r2 = R[k + 1];
        c = ((T[k] - T[0]) / (r1 * r1) + (T[k + 1] - T[0]) / (r2 * r2)) * 0.5f;
    }
    return c * r * r + T[0];
}

int PhaseSense(const RadiusTable& table, float rmax) {
    return ParabolaValue(table, rmax) > table.phase[0] ? 1 : -1;
}

float NeighbourhoodPhase(std::span<const float> values, std::span<const float> laws, float par,
                         float period, std::span<float> work) {
    const float half = period * 0.5f;
    int n = 0;
    float first = 0.0f;
    for (std::size_t i = 0; i < values.size(); ++i) {
        float v = values[i];
        const float law = laws[i];
        if (IsNullValue(v) || IsNullValue(law)) continue;
        if (n == 0) {
            first = v;
        } else {
            BringWithinHalf(v, first, period);
        }
        work[static_cast<std::size_t>(n++)] = v - law + period;
    }
    // Fewer than two phases give no spread: the law alone.
    std::optional<MeanSigmaResult> m = MeanAndSigma(work.first(static_cast<std::size_t>(n)));
    if (!m || m->count < 2) return par;
    // Rough phases that missed their line land far above the others; low ones stay.
    n = KeepAtMost(work, n, m->mean + 2.5f * m->sigma);
    if (n < 2) return par;

    // The value closest to its two neighbours in the list (cyclically) anchors the
    // others, so that a list straddling a period comes back together around it.
    float best = 3.1e38f;
    float anchor = work[0];
    for (int k = 0; k < n; ++k) {
        const float w = work[static_cast<std::size_t>(k)];
        const float before = work[static_cast<std::size_t>(k == 0 ? n - 1 : k - 1)];
        const float after = work[static_cast<std::size_t>(k == n - 1 ? 0 : k + 1)];
        const float score = (std::fabs(w - before) + std::fabs(w - after)) * 0.5f;
        if (score < best) {
            best = score;
            anchor = w;
        }
    }
    for (int k = 0; k < n; ++k) {
        float& w = work[static_cast<std::size_t>(k)];
        if (w - anchor > half) w -= period;
        if (w - anchor < -half) w += period;
    }
    m = MeanAndSigma(work.first(static_cast<std::size_t>(n)));
    if (!m || m->count < 2) return par;
    n = KeepAtMost(work, n, m->mean + 3.0f * m->sigma);
    if (n < 2) return par;

    // The value at index n / 2 of the sorted list: for an even count the upper middle.
    std::nth_element(work.begin(), work.begin() + n / 2, work.begin() + n);
    float value = work[static_cast<std::size_t>(n / 2)] + par - period;
    BringWithinHalf(value, par, period);
    return value;
}

void UnwrapPhase1D(int start, int n, float period, float threshold, std::span<float> a) {
    if (n < 3) return;
    // A point moves only while each move brings it nearer both neighbours, so the loop
    // ends; a value too large for a period to move it ends it too.
    auto settle = [&](int i) {
        float& v = a[static_cast<std::size_t>(i)];
        for (;;) {
            const float left = a[static_cast<std::size_t>(i - 1)] - v;
            const float right = a[static_cast<std::size_t>(i + 1)] - v;
            if (!(std::fabs(left) > threshold && std::fabs(right) > threshold)) return;
            float moved;
            if (left > 0.0f && right > 0.0f) {
                moved = v + period;
            } else if (left < 0.0f && right < 0.0f) {
                moved = v - period;
            } else {
                return;
            }
            if (moved == v || !std::isfinite(moved)) return;
            v = moved;
        }
    };
    for (int i = std::min(start, n - 2); i >= 1; --i) settle(i);
    for (int i = std::max(start, 1); i <= n - 2; ++i) settle(i);
}

void UnwrapRowFromCentre(int xi, std::span<float> row, float period) {
    const int n = static_cast<int>(row.size());
    if (n == 0) return;
    xi = std::clamp(xi, 0, n - 1);
    for (int x = xi; x >= 4; --x)
        BringWithinHalf(row[static_cast<std::size_t>(x - 1)], row[static_cast<std::size_t>(x)], period);
    for (int x = xi; x <= n - 4; ++x)
        BringWithinHalf(row[static_cast<std::size_t>(x + 1)], row[static_cast<std::size_t>(x)], period);
}

}  // namespace qnw
