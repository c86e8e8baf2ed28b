#pragma once
// The centre and the Y/X ratio of the interference rings, from two profiles of minus
// the phase through the approximate centre: one along x (a band of rows about it), one
// along y (a band of columns). On each side of the approximate centre the ring edge is
// where the phase first departs by a quarter of the scan from the phase at the centre;
// the centre lies midway between the edges.
#include <span>
#include <vector>

namespace qnw {

// Where the rings were looked for on one pass; edges count from 0, -1 or lx (ly) when
// none was found on that side.
struct RingEdges {
    int left = -1, right = -1, upper = -1, lower = -1;
    bool missing = false;  // some side had no edge
};

enum class CentreOutcome {
    kMeasured,     // X, Y and e measured (and checked with center 0)
    kNotMeasured,  // only the second pass accepted: x, y, e are the approximate values
    kNoReference,  // no measurable phase at or after the approximate centre
    kEdgeMissing,  // a side of the rings had no edge on either pass
    kTooFar,       // centre more than 20 pixels from the approximate one
    kRatioWrong,   // ratio beyond 10 % of the approximate one on both passes
};

struct RingCentre {
    CentreOutcome outcome = CentreOutcome::kNotMeasured;
    float x = 0.0f, y = 0.0f;  // pixels from 0
    float e = 1.0f;            // y extent over x extent
    std::vector<RingEdges> passes;
};

// The profile value of a summed spectrum's line position: minus the position, and
// +3.1E38 for a line not found (a null position).
float ProfileValue(float position);

// Runs the passes: the first looks for the first value beyond lz/4 of the reference on
// each side; when an edge is missing or (with center 0) the ratio is off, a second pass
// looks for the first value within lz/8. There is no third pass. With center 0 the
// centre must lie within 20 pixels of trunc(x0), trunc(y0) and the ratio within 10 % of
// ellipt; other center values skip the checks. x0, y0 count from 0.
RingCentre FindRingCentre(std::span<const float> columnProfile, std::span<const float> rowProfile,
                          float x0, float y0, float ellipt, int center, int lz);

}  // namespace qnw
