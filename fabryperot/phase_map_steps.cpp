// Steps 4 to 8 of PHASE: the phase law of the rings, the parabolic phase map refined
// locally and unwrapped, the scanning corrections and the velocity test image.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numerics.h"
#include "common/usable_value.h"
#include "fabryperot/phase_steps.h"
#include "fabryperot/scanning_corrections.h"

namespace qnw {
namespace {

constexpr int kReach = 3;                   // the neighbourhood is 7 x 7
constexpr int kBandRows = 2 * kReach + 1;
constexpr float kDegree = 3.14159f / 180.0f;

float Distance(const PhaseState& st, int x, int y) {
    const float dx = static_cast<float>(x) - st.x, dy = static_cast<float>(y) - st.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool InSector(float angle, float minAngle, float maxAngle) {
    if (minAngle > maxAngle) return angle >= minAngle || angle <= maxAngle;  // across 0
    return angle >= minAngle && angle <= maxAngle;
}

// Step 4: the mean rough phase per radius bin and about the centre.
int BuildPhaseLaw(PhaseState& st, RadiusTable& table) {
    TaskBodyRuntime& body = st.body;
    const int lz = st.lz();
    const float minAngle = st.s.minAngle * kDegree, maxAngle = st.s.maxAngle * kDegree;
    std::vector<float> row(static_cast<std::size_t>(st.lx()));
    for (int y = 0; y < st.ly(); ++y) {
        if (st.RowStart(y, 0.505f, 0.01f) ||
            body.ReadRow(kRoughFile, y, row, st.s.phBru, kRereadRoughMessage))
            return 1;
        for (int x = 0; x < st.lx(); ++x) {
            const float r = Distance(st, x, y);
            const float d = r - st.rmin;
            if (d < 0.0f) continue;
            const float v = row[static_cast<std::size_t>(x)];
            if (r <= 2.0f && !IsNullValue(v)) st.centre.Add(v, r, lz);
            const int k = RoundToInt(d);
            if (k >= st.bins || IsNullValue(v)) continue;
            const float angle = PolarAngle(static_cast<float>(x) - st.x, static_cast<float>(y) - st.y);
            if (InSector(angle, minAngle, maxAngle)) table.Add(k, v, lz);
        }
    }
    // The centre phase is measured on the pixels about the centre, or not at all: a centre
    // of no usable pixel (all null there, or outside the image) is no phase of 0.
    if (st.centre.count > 0) {
        body.Book(Format("Phase center =%7.2f at mean r=%-7.1f   [%d pixels]", st.centre.phase,
                         st.centre.radius, st.centre.count));
    } else if (CentreFree(st.set)) {
        body.Unmeasured("Phase center not measured: no usable rough phase within 2 pixels of the center; "
                        "the map is moved by no whole scan");
    } else {
        // The scan change moves every phase about the centre phase: unknown, it moves the
        // map and the velocities by an unknown amount.
        return body.Fail("Nothing found: no usable rough phase within 2 pixels of the center of the rings",
                         Format("Center X=%.2f Y=%.2f", st.x + 1.0f, st.y + 1.0f),
                         "The scanning correction needs the center phase: check the center or the nulls there");
    }
    const int bins = table.Size();
    table.DropEmptyAndJoin(lz);
    if (table.Size() < 2)
        return body.Fail("Too few radius bins with a measured phase for the parabolic phase",
                         Format("%d of %d bins between %.2f and %.2f pixels", table.Size(), bins,
                                st.rmin, st.rmax),
                         "Widen the radius range or the sector, or check the calibration cube");
    st.sense = PhaseSense(table, st.rmax);
    return 0;
}

// Step 5: every pixel from the 7 x 7 rough phases about it. The rows of the band are
// kept in a ring with the phase law at each of their pixels, so that every row of the
// rough phase is read once. With an outward-growing law, each row is unwrapped from the
// centre column before it is written.
int WriteParabolicMap(PhaseState& st, const RadiusTable& table) {
    TaskBodyRuntime& body = st.body;
    const int lx = st.lx(), ly = st.ly();
    const float period = static_cast<float>(st.lz());
    const std::size_t width = static_cast<std::size_t>(lx);
    std::vector<float> rough(width * kBandRows), law(width * kBandRows);
    auto ringRow = [&](std::vector<float>& ring, int y) {
        return std::span<float>(ring).subspan(static_cast<std::size_t>(y % kBandRows) * width, width);
    };
    auto load = [&](int y) {
        if (body.ReadRow(kRoughFile, y, ringRow(rough, y), st.s.phBru, kRereadRoughMessage)) return 1;
        std::span<float> laws = ringRow(law, y);
        for (int x = 0; x < lx; ++x) laws[static_cast<std::size_t>(x)] = ParabolaValue(table, Distance(st, x, y));
        return 0;
    };
    const int xi = std::clamp(static_cast<int>(st.x), 0, lx - 1);
    std::vector<float> out(width), values, laws, work(kBandRows * kBandRows);
    values.reserve(work.size());
    laws.reserve(work.size());
    for (int y = 0; y < std::min(kReach, ly); ++y)
        if (load(y)) return 1;
    for (int y = 0; y < ly; ++y) {
        if (st.RowStart(y, 0.515f, 0.38f)) return 1;
        if (y + kReach < ly && load(y + kReach)) return 1;
        const int y1 = std::max(0, y - kReach), y2 = std::min(ly - 1, y + kReach);
        for (int x = 0; x < lx; ++x) {
            const int x1 = std::max(0, x - kReach), x2 = std::min(lx - 1, x + kReach);
            values.clear();
            laws.clear();
            for (int j = y1; j <= y2; ++j) {
                const std::span<const float> r = ringRow(rough, j), p = ringRow(law, j);
                values.insert(values.end(), r.begin() + x1, r.begin() + x2 + 1);
                laws.insert(laws.end(), p.begin() + x1, p.begin() + x2 + 1);
            }
            const float par = ringRow(law, y)[static_cast<std::size_t>(x)];
            out[static_cast<std::size_t>(x)] = NeighbourhoodPhase(values, laws, par, period, work);
        }
        if (st.sense == 1) UnwrapRowFromCentre(xi, out, period);
        if (body.WriteRow(kParabolicFile, y, out, st.s.phPrb, kWriteParabolicMessage)) return 1;
    }
    return 0;
}

// Step 5, outward from the centre row: each row is brought within half a period of the
// row before it (pass 2, downward) or after it (pass 3, upward), then unwrapped along x.
int UnwrapRows(PhaseState& st, int step) {
    TaskBodyRuntime& body = st.body;
    const int lx = st.lx(), ly = st.ly();
    const float period = static_cast<float>(st.lz());
    const int xi = std::clamp(static_cast<int>(st.x), 0, lx - 1);
    const int yi = std::clamp(static_cast<int>(st.y), 0, ly - 1);
    std::vector<float> row(static_cast<std::size_t>(lx)), before(row.size());
    if (body.ReadRow(kParabolicFile, std::clamp(yi - step, 0, ly - 1), before, st.s.phPrb,
                     kRereadParabolicMessage))
        return 1;
    for (int y = yi; y >= 0 && y < ly; y += step) {
        if (body.ReadRow(kParabolicFile, y, row, st.s.phPrb, kRereadParabolicMessage)) return 1;
        for (std::size_t x = 0; x < row.size(); ++x) BringWithinHalf(row[x], before[x], period);
        UnwrapPhase1D(xi, lx, period, period / 2.0f, row);
        if (body.WriteRow(kParabolicFile, y, row, st.s.phPrb, kWriteParabolicMessage)) return 1;
        std::swap(row, before);
    }
    return 0;
}

// Steps 7 and 8.
int CorrectAndTest(PhaseState& st, const ScanningCorrections& c) {
    TaskBodyRuntime& body = st.body;
    std::vector<float> row(static_cast<std::size_t>(st.lx())), rough(row.size()), rv(row.size());
    body.Book("Beginning step 7 : correcting the parabolic phase map");
    for (int y = 0; y < st.ly(); ++y) {
        if (st.RowStart(y, 0.895f, 0.005f) ||
            body.ReadRow(kParabolicFile, y, row, "", kRereadParabolicMessage))
            return 1;
        for (float& v : row) v = c.Correct(v, st.maxcorr);
        if (body.WriteRow(kParabolicFile, y, row, st.s.phPrb, kWriteParabolicMessage)) return 1;
    }
    body.Book("Beginning step 8 : correcting the RV calibration test");
    for (int y = 0; y < st.ly(); ++y) {
        if (st.RowStart(y, 0.9f, 0.01f) ||
            body.ReadRow(kParabolicFile, y, row, "", kRereadParabolicMessage) ||
            body.ReadRow(kRoughFile, y, rough, "", kRereadRoughMessage))
            return 1;
        for (std::size_t x = 0; x < row.size(); ++x) rv[x] = c.CalibrationVelocity(st.set, rough[x], row[x]);
        if (body.WriteRow(kVelocityFile, y, rv, st.s.calRv, "Error writing the CAL_RV output data file"))
            return 1;
    }
    return 0;
}

}  // namespace

int ParabolicPhaseSteps(PhaseState& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Beginning step 4 : building the parabolic curve");
    {
        RadiusTable table(st.bins, st.rmin);
        if (BuildPhaseLaw(st, table)) return 1;
        body.Book("Beginning step 5 : computing the parabolic phase map");
        if (WriteParabolicMap(st, table)) return 1;
    }
    if (st.sense == 1 && (UnwrapRows(st, 1) || UnwrapRows(st, -1))) return 1;

    body.Book("Beginning step 6 : computing scanning corrections");
    const ScanningCorrections c = ComputeScanningCorrections(
        st.set, st.s.pPf, st.s.lmbdCal, st.centre.count > 0 ? std::optional<float>(st.centre.phase) : std::nullopt);
    body.Book(Format("Shift calibration from %10.4f A (%10.4f A) to %10.4f A", st.s.lmbdCal, c.lamc,
                     st.set.xl1));
    body.Book(Format("Shift correction : %10.4f channels", c.shift));
    body.Book(Format("Difference scanning center correction = %10.4f channels", c.diff));
    body.Book(Format("vr_app = %10.2f", c.vrApp));
    body.Book(Format("Shift RV : %10.2f", c.shiftRv));
    if (CorrectAndTest(st, c)) return 1;
    body.Book(Format("Max corr2= %.2f channels", st.maxcorr));
    return 0;
}

}  // namespace qnw
