// The fragments of the phase map on hand-made values: the ring centre from its profiles, the
// phase law and the local refinement, the unwrapping of a row, the scanning corrections.
#include <gtest/gtest.h>

#include <vector>

#include "common/fabry_perot.h"
#include "fabryperot/phase_law.h"
#include "fabryperot/ring_centre.h"
#include "fabryperot/scanning_corrections.h"

namespace qnw {
namespace {

// A profile of minus the phase: 0 on from .. to, -10 (beyond a quarter of 24) elsewhere.
std::vector<float> Plateau(int n, int from, int to) {
    std::vector<float> p(static_cast<std::size_t>(n), -10.0f);
    // Both ends are included, so the edges found lie one pixel outside: Plateau(100, 41, 59) has
    // its edges at 40 and 60.
    for (int i = from; i <= to; ++i) p[static_cast<std::size_t>(i)] = 0.0f;
    return p;
}

TEST(RingCentre, ChecksTheCentreAndRatioAtTheirBounds) {
    struct Case {
        const char* what;
        std::vector<float> columns, rows;
        float x0, y0, ellipt;
        int center;
        CentreOutcome outcome;
        float x, y, e;
        std::size_t passes;
    };
    // The centre is the middle of the two edges and the ratio is the rows' width over the
    // columns': edges 40 and 60 with 41 and 59 give 50, 50 and 18 / 20 = 0.9. The distance is
    // taken from the whole part of the starting value. From 50.7 a centre at 70.5 is only 19.8
    // away, yet it fails, because it is 20.5 from 50. When only the second pass accepts, the
    // values given by the caller come back unchanged.
    const Case cases[] = {
        {"edges at 40 and 60, 41 and 59", Plateau(100, 41, 59), Plateau(100, 42, 58), 50, 50, 1.0f, 0,
         CentreOutcome::kMeasured, 50, 50, 0.9f, 1},
        {"ratio 1.1 passes", Plateau(100, 41, 59), Plateau(100, 40, 60), 50, 50, 1.0f, 0,
         CentreOutcome::kMeasured, 50, 50, 1.1f, 1},
        {"20 pixels off passes", Plateau(120, 41, 99), Plateau(100, 21, 79), 50.7f, 50, 1.0f, 0,
         CentreOutcome::kMeasured, 70, 50, 1.0f, 1},
        {"20.5 pixels off fails", Plateau(120, 41, 100), Plateau(100, 21, 79), 50.7f, 50, 1.0f, 0,
         CentreOutcome::kTooFar, 70.5f, 50, 60.0f / 61.0f, 1},
        {"ratio 0.8: only the second pass accepts", Plateau(100, 41, 59), Plateau(100, 43, 57), 50, 50,
         1.0f, 0, CentreOutcome::kNotMeasured, 50, 50, 1.0f, 2},
        {"ellipt 0 always fails", Plateau(100, 41, 59), Plateau(100, 41, 59), 50, 50, 0.0f, 0,
         CentreOutcome::kRatioWrong, 50, 50, 1.0f, 2},
        {"no checks with center 2", Plateau(120, 41, 100), Plateau(100, 43, 57), 50, 50, 1.0f, 2,
         CentreOutcome::kMeasured, 70.5f, 50, 16.0f / 61.0f, 1},
        {"rings wider than the image", Plateau(100, 0, 99), Plateau(100, 0, 99), 50.3f, 40.8f, 1.1f, 0,
         CentreOutcome::kNotMeasured, 50.3f, 40.8f, 1.1f, 2},
        {"centre left of the image", Plateau(100, 0, 20), Plateau(100, 40, 60), -1, 50, 1.0f, 0,
         CentreOutcome::kEdgeMissing, -0.5f, 50, 2.0f, 2},
        {"nothing measured after the centre", std::vector<float>(100, 3.1e38f), Plateau(100, 40, 60), 50, 50,
         1.0f, 0, CentreOutcome::kNoReference, 0, 0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        const RingCentre r = FindRingCentre(c.columns, c.rows, c.x0, c.y0, c.ellipt, c.center, 24);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.passes.size(), c.passes) << c.what;
        // Without a reference there is no position to compare, so the x, y and e of that row are
        // not used.
        if (c.outcome == CentreOutcome::kNoReference) continue;
        EXPECT_FLOAT_EQ(r.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(r.y, c.y) << c.what;
        EXPECT_FLOAT_EQ(r.e, c.e) << c.what;
    }
}

TEST(RingCentre, ProfileValuesFoldAboutTheReference) {
    // A phase that wraps past the end of the scan is still near the centre's.
    std::vector<float> columns = Plateau(60, 20, 40);
    columns[25] = -23.5f;  // -23.5 + 24 = 0.5 from the reference 0
    const RingCentre r = FindRingCentre(columns, Plateau(60, 20, 40), 30, 30, 1.0f, 0, 24);
    ASSERT_EQ(r.outcome, CentreOutcome::kMeasured);
    // The plateau begins at 20, so an edge at 19 shows that the search went past column 25 without
    // taking the wrapped value for an edge.
    EXPECT_EQ(r.passes[0].left, 19);
    // Null is not negated like other phases. It becomes 3.1e38, the value that fills the
    // unmeasured profile in the table above.
    EXPECT_FLOAT_EQ(ProfileValue(kNullValue), 3.1e38f);
    EXPECT_FLOAT_EQ(ProfileValue(2.5f), -2.5f);
}

// Bins at radii 0, 2 and 4 only, of the law 1 + 0.5 r^2 (modulo 24).
RadiusTable SparseTable() {
    // Five bins cover the radii 0 to 4. Radii 1 and 3 get nothing, so DropEmptyAndJoin, called
    // after the last Add, has gaps to remove.
    RadiusTable t(5, 0.0f);
    t.Add(0, 1.0f, 24);
    t.Add(2, 3.0f, 24);
    t.Add(4, 9.0f, 24);
    t.DropEmptyAndJoin(24);
    return t;
}

TEST(PhaseLaw, ParabolaKeepsTheRadiusOfEveryBin) {
    const RadiusTable t = SparseTable();
    ASSERT_EQ(t.Size(), 3);
    // Once the empty bins are gone, an entry's index is no longer its radius: entry 1 stands for
    // radius 2. The values below come out right only if the stored radius is used.
    EXPECT_EQ(t.radius, (std::vector<float>{0, 2, 4}));
    // No interpolation happens here: the law itself would give 1 + 0.5 x 2.25 = 2.125, but the
    // first entry's phase is returned.
    EXPECT_FLOAT_EQ(ParabolaValue(t, 1.5f), 1.0f);   // below the second entry
    // The interpolation is linear in the square of the radius: 3 + (9 - 4) / (16 - 4) x 6 = 5.5,
    // as the law gives. Linear in the radius it would be 6.
    EXPECT_FLOAT_EQ(ParabolaValue(t, 3.0f), 5.5f);   // between 2 and 4
    EXPECT_FLOAT_EQ(ParabolaValue(t, 6.0f), 19.0f);  // through the last entry
    EXPECT_EQ(PhaseSense(t, 4.0f), 1);
}

TEST(PhaseLaw, BinsJoinAcrossTheScanAndAcrossRadius) {
    RadiusTable t(3, 0.0f);
    t.Add(0, 23.0f, 24);
    t.Add(0, 1.0f, 24);  // 25 against 23: the mean 24 wraps to 0
    t.Add(1, 22.0f, 24);
    t.Add(2, 20.0f, 24);
    t.DropEmptyAndJoin(24);
    // Each bin is brought next to the one before it: 22 is nearest to 0 as -2, and 20 is nearest
    // to -2 as -4. Joined phases may therefore lie outside the scan.
    EXPECT_EQ(t.phase, (std::vector<float>{0.0f, -2.0f, -4.0f}));
    EXPECT_EQ(PhaseSense(t, 2.0f), -1);

    CentrePhase c;
    // The second phase is taken as 24.5 beside 23.5, so the mean is 24, which folds to 0. A plain
    // mean would give 12, half a scan away. The radius is averaged without folding.
    c.Add(23.5f, 1.0f, 24);
    c.Add(0.5f, 2.0f, 24);
    EXPECT_FLOAT_EQ(c.phase, 0.0f);
    EXPECT_FLOAT_EQ(c.radius, 1.5f);
    EXPECT_EQ(c.count, 2);
}

TEST(PhaseLaw, NeighbourhoodTakesTheMedianOffsetFromTheLaw) {
    // Scratch space handed in by the caller, with room for a 7 x 7 neighbourhood. It is shared by
    // all cases and not cleared between them.
    std::vector<float> work(49);
    struct Case {
        const char* what;
        std::vector<float> values, laws;
        float par, expected;
    };
    // The result is par plus the median of value minus law. Values 3, 4, 5 against laws 2, 3, 4
    // are each off by 1, so par 10 gives 11. An even count takes the upper of the two middle
    // values, and 23.5 counts as -0.5 beside 0.5 and 0.7.
    const Case cases[] = {
        {"fewer than two values: the law", {kNullValue, 5.0f, kNullValue}, {0, 0, 0}, 4.2f, 4.2f},
        {"four values: the third smallest", {1, 2, 3, 4}, {0, 0, 0, 0}, 0.2f, 3.2f},
        {"a value across the scan joins the others", {23.5f, 0.5f, 0.7f}, {0, 0, 0}, 0.0f, 0.5f},
        {"a missed line is rejected",
         {1.0f, 1.1f, 0.9f, 1.0f, 1.05f, 0.95f, 1.0f, 1.02f, 0.98f, 1.0f, 9.0f},
         std::vector<float>(11, 0.0f), 0.0f, 1.0f},
        {"offsets from the law at each neighbour", {3, 4, 5}, {2, 3, 4}, 10.0f, 11.0f},
        // 2.6 sigma above the mean of the ten: out before the median, which is then the
        // fifth of nine (6.0), not the sixth of ten (6.5).
        {"a rough phase just beyond the first cut is rejected",
         {6.0f, 6.0f, 6.0f, 6.0f, 6.0f, 6.5f, 6.5f, 6.5f, 6.5f, 8.0f}, std::vector<float>(10, 0.0f), 0.0f, 6.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(NeighbourhoodPhase(c.values, c.laws, c.par, 24.0f, work), c.expected) << c.what;
}

TEST(PhaseLaw, UnwrappingMovesPointsThatStandOutOnOneSide) {
    struct Case {
        const char* what;
        int start;
        std::vector<float> row, expected;
    };
    // Only whole scans are added or removed: 26 - 24 = 2 and -36 + 48 = 12. A 26 between 1 and 3
    // is moved, but a 26 followed by 27 stays, since its neighbour agrees with it.
    const Case cases[] = {
        {"a spike a scan high", 2, {0, 1, 26, 3, 4}, {0, 1, 2, 3, 4}},
        {"a dip two scans low", 1, {10, 11, -36, 13, 14}, {10, 11, 12, 13, 14}},
        {"a step is left alone", 2, {0, 1, 26, 27, 28}, {0, 1, 26, 27, 28}},
        {"start beyond the row", 40, {0, 1, 26, 3, 4}, {0, 1, 2, 3, 4}},
        {"start before the row", -7, {0, 1, 26, 3, 4}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        std::vector<float> row = c.row;
        // The row is changed in place, hence the copy. 24 is the scan and 12 half of it.
        UnwrapPhase1D(c.start, static_cast<int>(row.size()), 24.0f, 12.0f, row);
        EXPECT_EQ(row, c.expected) << c.what;
    }
    std::vector<float> row = {30, 30, 30, 30, 5, 30, 30, 30};
    UnwrapRowFromCentre(4, row, 24.0f);  // from the centre outward, the outer columns kept
    EXPECT_EQ(row, (std::vector<float>{30, 30, 30, 6, 5, 6, 30, 30}));
    // This call works on the row as the first one left it. Seen from the end, 6, 5 and 6 lie a
    // scan too low, and each gets 24 added.
    UnwrapRowFromCentre(99, row, 24.0f);  // a centre beyond the row starts at its end
    EXPECT_EQ(row, (std::vector<float>{30, 30, 30, 30, 29, 30, 30, 30}));
}

TEST(ScanningCorrections, ShiftTheCalibrationToChannelOneAndTheObjectScan) {
    ParameterSet set;
    set.lz = 24;
    set.p = 609;
    set.xlp = set.xlneb = 6562.78f;
    set.xl1 = 6554.0f;
    set.xlbeta = set.xlbneb = 6562.78f;
    // The corrections use derived values, so this has to run after the wavelengths and the order
    // are set.
    ASSERT_TRUE(UpdateDerivedParameters(set));
    ASSERT_TRUE(CheckScanningInputs(set, 6598.95f).message.empty());
    ScanningCorrections c = ComputeScanningCorrections(set, 609, 6598.95f, 2.0f);
    EXPECT_NEAR(c.shift, -3.749f, 0.001f);
    EXPECT_NEAR(c.lamc, 6555.678f, 0.002f);
    // The scanning wavelength equals the one the set refers to, so there is nothing to correct
    // beyond the shift.
    EXPECT_FLOAT_EQ(c.diff, 0.0f);
    // Correct keeps a running maximum in this variable, so it starts far below any real
    // correction.
    float maxcorr = -3.1e30f;
    // The centre phase of 2.0 becomes 2 - 3.749 = -1.749 after the shift. Being below 0, it brings
    // in a whole scan, and 10 turns into about 30.251 although 10 - 3.749 is itself inside the
    // scan.
    EXPECT_NEAR(c.Correct(10.0f, maxcorr), 10.0f + c.shift + 24.0f, 1e-4f);  // sc below 0
    EXPECT_EQ(maxcorr, 0.0f);
    // A measured phase that agrees with the shifted law has velocity 0; a null phase stays null.
    EXPECT_NEAR(c.CalibrationVelocity(set, 5.0f, 5.0f + c.shift), 0.0f, 0.01f);
    EXPECT_EQ(c.CalibrationVelocity(set, kNullValue, 5.0f), kNullValue);

    // Another scanning wavelength moves every phase about the middle of the scan.
    set.xlbeta = 6598.95f;
    c = ComputeScanningCorrections(set, 609, 6598.95f, 2.0f);
    // The centre phase lies 10 channels below the middle of the scan, 12, and the wavelengths
    // differ by a factor of 1.00551, so the correction is about -0.055 channels.
    EXPECT_NEAR(c.diff, (2.0f - 12.0f) * (6598.95f / 6562.78f - 1.0f), 1e-4f);
    maxcorr = -3.1e30f;
    c.Correct(-300.0f, maxcorr);
    EXPECT_EQ(maxcorr, 1.0f);

    set.xl1 = 0.0f;
    // xil comes from the channel 1 wavelength, so a zero there leaves no interfringe, and
    // CheckScanningInputs reports it before any correction is computed.
    UpdateDerivedParameters(set);
    EXPECT_EQ(CheckScanningInputs(set, 6598.95f).message, "No interfringe: the order at channel 1 cannot be computed");
}

}  // namespace
}  // namespace qnw
