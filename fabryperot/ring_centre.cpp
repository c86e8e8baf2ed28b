#include "fabryperot/ring_centre.h"

#include <cmath>
#include <optional>

#include "common/parameter_set.h"

namespace qnw {
namespace {

struct EdgeRule {
    float reference;
    float half;
    float tolerance;
    float maxAbs;
    float period;
    bool within;  // second pass: the first value within the tolerance
};

// The first value whose size shows a measured position, from `from` to the end.
std::optional<float> Reference(std::span<const float> profile, double from) {
    const double n = static_cast<double>(profile.size());
    if (!(from < n)) return std::nullopt;
    for (std::size_t i = from > 0.0 ? static_cast<std::size_t>(from) : 0; i < profile.size(); ++i)
        if (std::fabs(profile[i]) < 1.0e30f) return profile[i];
    return std::nullopt;
}

bool IsEdge(float v, const EdgeRule& rule) {
    if (!(v > kNullThreshold && v <= 3.0e38f)) return false;
    if (std::fabs(std::trunc(v)) > rule.maxAbs) return false;
    while (v < rule.reference - rule.half) v += rule.period;
    while (v > rule.reference + rule.half) v -= rule.period;
    const float distance = std::fabs(rule.reference - v);
    return rule.within ? distance < rule.tolerance : distance > rule.tolerance;
}

// The first edge scanning from `start` by `step` (+1 or -1) within the profile; `none`
// when there is none (a start outside the profile scans only what lies inside).
int ScanEdge(std::span<const float> profile, double start, int step, const EdgeRule& rule,
             int none, bool& missing) {
    const int n = static_cast<int>(profile.size());
    if (step < 0) {
        if (start >= 0.0) {
            for (int i = start < n ? static_cast<int>(start) : n - 1; i >= 0; --i)
                if (IsEdge(profile[static_cast<std::size_t>(i)], rule)) return i;
        }
    } else if (start < n) {
        for (int i = start > 0.0 ? static_cast<int>(start) : 0; i < n; ++i)
            if (IsEdge(profile[static_cast<std::size_t>(i)], rule)) return i;
    }
    missing = true;
    return none;
}

}  // namespace

float ProfileValue(float position) { return IsNull(position) ? 3.1e38f : -position; }

RingCentre FindRingCentre(std::span<const float> columnProfile, std::span<const float> rowProfile,
                          float x0, float y0, float ellipt, int center, int lz) {
    RingCentre out;
    const float period = static_cast<float>(lz);
    const double xi = std::trunc(static_cast<double>(x0));
    const double yi = std::trunc(static_cast<double>(y0));
    const std::optional<float> xref = Reference(columnProfile, xi);
    const std::optional<float> yref = Reference(rowProfile, yi);
    if (!xref || !yref) {
        out.outcome = CentreOutcome::kNoReference;
        return out;
    }
    float tolerance = period / 4.0f;
    for (int pass = 0; pass < 2; ++pass) {
        RingEdges edges;
        EdgeRule rule{*xref, period / 2.0f, tolerance, 10.0f * period, period, pass == 1};
        const double xs = static_cast<double>(x0), ys = static_cast<double>(y0);
        const int lx = static_cast<int>(columnProfile.size());
        const int ly = static_cast<int>(rowProfile.size());
        edges.left = ScanEdge(columnProfile, std::trunc(xs - 1.0), -1, rule, -1, edges.missing);
        edges.right = ScanEdge(columnProfile, std::trunc(xs + 1.0), 1, rule, lx, edges.missing);
        rule.reference = *yref;
        edges.upper = ScanEdge(rowProfile, std::trunc(ys - 1.0), -1, rule, -1, edges.missing);
        edges.lower = ScanEdge(rowProfile, std::trunc(ys + 1.0), 1, rule, ly, edges.missing);
        out.passes.push_back(edges);

        out.x = static_cast<float>(edges.left + edges.right) / 2.0f;
        out.y = static_cast<float>(edges.upper + edges.lower) / 2.0f;
        const int xExtent = edges.right - edges.left;
        out.e = xExtent == 0 ? 1.0f
                             : static_cast<float>(edges.lower - edges.upper) / static_cast<float>(xExtent);
        tolerance /= 2.0f;
        if (edges.missing) {
            // A side still without an edge after the second pass has none to find.
            if (pass == 1) out.outcome = CentreOutcome::kEdgeMissing;
            continue;
        }
        if (center == 0) {
            if (std::fabs(out.x - xi) > 20.0 || std::fabs(out.y - yi) > 20.0) {
                out.outcome = CentreOutcome::kTooFar;
                return out;
            }
            const float ratio = ellipt == 0.0f ? 0.0f : out.e / ellipt;
            if (!(ratio >= 0.9f && ratio <= 1.1f)) {
                if (pass == 1) out.outcome = CentreOutcome::kRatioWrong;
                continue;
            }
        }
        if (pass == 0) {
            out.outcome = CentreOutcome::kMeasured;
            return out;
        }
        // The second pass stops at the first position beside the approximate centre on
        // every side: what it accepts was not measured, and the approximate values stand.
        out.outcome = CentreOutcome::kNotMeasured;
        out.x = x0;
        out.y = y0;
        out.e = ellipt;
        return out;
    }
    return out;
}

}  // namespace qnw
