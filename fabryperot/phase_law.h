#pragma once
// The phase law of the rings, from a rough phase map: the mean phase per one-pixel radius
// bin made continuous across radius, the parabola in the radius drawn through it, the
// robust local refinement of a pixel, and the one-dimensional unwrapping of a row.
// Phases are channels counted from 0, meaningful modulo the period lz.
#include <span>
#include <vector>

namespace qnw {

// Brings v within half a period of ref by whole periods (exactly half away stays).
void BringWithinHalf(float& v, float ref, float period);

// The mean phase of the pixels within 2 pixels of the ring centre.
struct CentrePhase {
    float phase = 0.0f;   // pc, in [0, lz)
    float radius = 0.0f;  // rc, their mean distance from the centre
    int count = 0;        // nc

    void Add(float v, float r, int lz);
};

// Entry k of a radius table is the mean rough phase of the pixels whose distance d from
// the centre rounds to radius[k] - rmin. Each entry keeps its own radius, so dropping the
// empty bins moves no phase to another radius.
struct RadiusTable {
    std::vector<float> phase;   // T
    std::vector<int> count;     // N
    std::vector<float> radius;  // the radius each entry stands for

    // n empty bins for the radii rmin, rmin + 1, ...
    RadiusTable(int n, float rmin);
    int Size() const { return static_cast<int>(phase.size()); }
    // Adds the phase v to bin k (the mean kept in [0, lz)).
    void Add(int k, float v, int lz);
    // Drops the bins no pixel reached, then makes the phases continuous outward: each
    // entry is moved by whole periods to within half a period of the one before.
    void DropEmptyAndJoin(int lz);
};

// The phase law at radius r: T[0] + c r^2, with c the mean of (T[k] - T[0]) / R^2 over
// the two entries about r, or through the last entry beyond it; T[0] below the second
// entry's radius. The table must hold at least one entry.
float ParabolaValue(const RadiusTable& table, float r);

// +1 when the phase law grows from the centre outward up to rmax, else -1.
int PhaseSense(const RadiusTable& table, float rmax);

// The refined phase of a pixel from the rough phases `values` of its neighbourhood and
// the phase law `laws` at the same neighbours (nulls below -3.0E38 are skipped), given the
// law `par` at the pixel: the law moved by the median of (rough - law) once outliers are
// rejected, within half a period of par. Without two usable neighbours: par. `work`
// holds the list (at least values.size() floats).
float NeighbourhoodPhase(std::span<const float> values, std::span<const float> laws, float par,
                         float period, std::span<float> work);

// Moves each point of the row at positions 1 .. n-2 by whole periods while it stands out
// from both neighbours on the same side by more than threshold: leftward from `start`
// down to 1, then rightward from `start` up to n-2 (a start outside the row is brought to
// its nearest end).
void UnwrapPhase1D(int start, int n, float period, float threshold, std::span<float> row);

// The first unwrapping of a row from the centre column xi (brought into the row): each
// value toward the left, down to column 3, is brought within half a period of its
// neighbour nearer the centre, then each toward the right, up to column n-3.
void UnwrapRowFromCentre(int xi, std::span<float> row, float period);

}  // namespace qnw
