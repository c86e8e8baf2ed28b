/*
 * Checks the arithmetic that turns Fabry-Perot scan positions into wavelengths and velocities. The
 * derivation step writes the order p1 and the interfringe, as xil and as xikms, into a
 * ParameterSet. The wavelength conversions then read xil as the length of a scan of lz channels
 * starting at xl1, and the velocity conversion reads xikms as its folding period. The tests of
 * these conversions set the fields by hand, so they do not depend on the derivation. Input that
 * has no answer gives NaN, or false where the function returns a bool.
 */
#include "common/fabry_perot.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace qnw {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Scan starting at xl1, with xil spread over 24 channels: the default 8.22 gives 0.3425 Angstrom
// per channel.
ParameterSet Scan(float xil = 8.22f) {
    ParameterSet params;
    params.lz = 24;
    params.xl1 = 6562.78f;
    params.xil = xil;
    return params;
}

TEST(UpdateDerivedParameters, OrderAndInterfringeOfTheReferenceLine) {
    ParameterSet params;
    params.modefp = 1;
    params.p = 793;
    params.xlp = params.xl1 = 6562.78f;
    EXPECT_TRUE(UpdateDerivedParameters(params));
    EXPECT_EQ(params.p1, 793);
    EXPECT_FLOAT_EQ(params.xil, 6562.78f / 793.0f);
    EXPECT_FLOAT_EQ(params.xikms, static_cast<float>(299705.0 / 793.0));
    EXPECT_NEAR(params.xikms, 377.938, 1e-3);

    // The order at channel 1 follows the wavelength: 793 * 6562.78 / 6598.953 = 788.65.
    params.xl1 = 6598.953f;
    // The order is rounded to nearest, since truncation would give 788, and the interfringe is
    // divided by that rounded order. It is worked out again from p, so the p1 left by the first
    // call has no influence.
    EXPECT_TRUE(UpdateDerivedParameters(params));
    EXPECT_EQ(params.p1, 789);
    EXPECT_FLOAT_EQ(params.xil, 6598.953f / 789.0f);
}

TEST(UpdateDerivedParameters, SpectrographModeKeepsTypedValues) {
    ParameterSet params;
    params.modefp = 2;
    params.p1 = 5;
    params.xil = 1.25f;
    params.xikms = 42.0f;
    // Mode 2 counts as success although nothing is computed: the three typed fields must come
    // through unchanged.
    EXPECT_TRUE(UpdateDerivedParameters(params));
    EXPECT_EQ(params.p1, 5);
    EXPECT_EQ(params.xil, 1.25f);
    EXPECT_EQ(params.xikms, 42.0f);
}

TEST(UpdateDerivedParameters, NoInterfringeWhenOrderOrWavelengthIsZero) {
    struct Case {
        int32_t p;
        float xlp, xl1;
    };
    // The third row gives 1 * 0.4 / 1.0 = 0.4, which rounds to order 0. An infinite xl1 also
    // brings the quotient to 0, while a zero xl1 leaves nothing to divide by.
    for (const Case& c : std::vector<Case>{{793, 6562.78f, 0.0f},
                                           {0, 6562.78f, 6562.78f},
                                           {1, 0.4f, 1.0f},  // p * xlp / xl1 below one half
                                           {793, kNaN, 6562.78f},
                                           {793, 6562.78f, kInf}}) {
        ParameterSet params;
        params.modefp = 1;
        params.p = c.p;
        params.xlp = c.xlp;
        params.xl1 = c.xl1;
        // Nonzero starting values show that a failed derivation clears the interfringes instead of
        // leaving old ones behind.
        params.xil = 9.0f;
        params.xikms = 9.0f;
        EXPECT_FALSE(UpdateDerivedParameters(params)) << c.p << " " << c.xlp << " " << c.xl1;
        EXPECT_EQ(params.p1, 0);
        EXPECT_EQ(params.xil, 0.0f);
        EXPECT_EQ(params.xikms, 0.0f);
    }
}

TEST(ChannelToWavelength, LinearAcrossTheScan) {
    const ParameterSet params = Scan();
    EXPECT_FLOAT_EQ(ChannelToWavelength(params, 0.0f), 6562.78f);
    EXPECT_FLOAT_EQ(ChannelToWavelength(params, 12.0f), 6562.78f + 4.11f);
    EXPECT_FLOAT_EQ(ChannelToWavelength(params, 6.0f), 6562.78f + 2.055f);
    ParameterSet empty = params;
    empty.lz = 0;
    EXPECT_TRUE(std::isnan(ChannelToWavelength(empty, 3.0f)));
}

TEST(PhaseToWavelength, DifferenceFoldedIntoOneScanPlusOneChannel) {
    const ParameterSet params = Scan(24.0f);  // one Angstrom per channel: result - xl1 = d
    struct Case {
        float a, b, d;
    };
    // The accepted range is [0, 25), one channel wider than the period of 24, so where a
    // difference ends depends on the side it comes from. From above, 96.5 goes 72.5, 48.5, 24.5
    // and stops there rather than at 0.5. From below, -50 goes -26, -2, 22, and -48 stops at 0
    // rather than 24.
    for (const Case& c : std::vector<Case>{{3.0f, 4.0f, 23.0f},    // -1
                                           {30.5f, 6.0f, 24.5f},   // stays
                                           {25.0f, 0.0f, 1.0f},
                                           {24.0f, 0.0f, 24.0f},
                                           {0.0f, 0.0f, 0.0f},
                                           {0.0f, 48.0f, 0.0f},
                                           {0.0f, 50.0f, 22.0f},
                                           {100.0f, 0.0f, 4.0f},
                                           {96.5f, 0.0f, 24.5f}}) {
        // Floats near 6562 lie about 0.0005 apart, so the tolerance is roughly two such steps.
        EXPECT_NEAR(PhaseToWavelength(params, c.a, c.b) - 6562.78f, c.d, 1e-3)
            << c.a << " - " << c.b;
    }
}

TEST(PhaseToWavelength, EndsForEveryInput) {
    const ParameterSet params = Scan(24.0f);
    // Huge differences land in the same classes as the stepping would give.
    for (float d : {1e9f, -1e9f, 3e38f, -3e38f, 24.0f * 65536.0f + 24.5f}) {
        const float w = PhaseToWavelength(params, d, 0.0f) - 6562.78f;
        EXPECT_GE(w, 0.0f) << d;
        EXPECT_LT(w, 25.0f) << d;
    }
    // This input, 1572888.5, is exact in a float, so the result can be checked too: 24.5, not 0.5.
    EXPECT_NEAR(PhaseToWavelength(params, 24.0f * 65536.0f + 24.5f, 0.0f) - 6562.78f, 24.5f,
                1e-3);
    EXPECT_TRUE(std::isnan(PhaseToWavelength(params, kNaN, 0.0f)));
    EXPECT_TRUE(std::isnan(PhaseToWavelength(params, kInf, 0.0f)));
    EXPECT_TRUE(std::isnan(PhaseToWavelength(params, 0.0f, kInf)));
    ParameterSet empty = params;
    empty.lz = 0;
    EXPECT_TRUE(std::isnan(PhaseToWavelength(empty, 3.0f, 1.0f)));
    // A negative channel count is refused like zero, not folded with a negative step.
    empty.lz = -24;
    EXPECT_TRUE(std::isnan(PhaseToWavelength(empty, 3.0f, 1.0f)));
}

TEST(FoldVelocity, WithinHalfAnInterfringeOfTheReference) {
    struct Case {
        float v, reference, expected;
    };
    // Both ends of the half-interfringe range are kept, so 190 and -190 each stay. 1000 around 0
    // needs three steps: 620, 240, -140. Around 1000, 0 rises by 3 * 380 to 1140, which is 140
    // away.
    for (const Case& c : std::vector<Case>{{250.0f, 0.0f, -130.0f},
                                           {190.0f, 0.0f, 190.0f},  // exactly half: stays
                                           {-190.0f, 0.0f, -190.0f},
                                           {-250.0f, 0.0f, 130.0f},
                                           {1000.0f, 0.0f, -140.0f},
                                           {1000.0f, 900.0f, 1000.0f},
                                           {0.0f, 1000.0f, 1140.0f}}) {
        // The fold rewrites its first argument in place, so it works on a copy of the table's
        // value.
        float v = c.v;
        EXPECT_TRUE(FoldVelocity(v, c.reference, 380.0f)) << c.v;
        EXPECT_FLOAT_EQ(v, c.expected) << c.v << " around " << c.reference;
    }
}

TEST(FoldVelocity, RefusesWhatCannotBeFoldedInBoundedTime) {
    struct Case {
        float v, reference, interfringe;
    };
    // The interfringe must be positive and finite, and the velocity and reference finite. In the
    // last row floats are 8 apart, so a step of 1 near 1e8 leaves the velocity where it was.
    for (const Case& c : std::vector<Case>{{100.0f, 0.0f, 0.0f},
                                           {100.0f, 0.0f, -380.0f},
                                           {kNaN, 0.0f, 380.0f},
                                           {kInf, 0.0f, 380.0f},
                                           {100.0f, kNaN, 380.0f},
                                           {100.0f, 0.0f, kNaN},
                                           {100.0f, 0.0f, kInf},
                                           {1e8f + 8.0f, 1e8f, 1.0f}}) {  // step lost in rounding
        float v = c.v;
        EXPECT_FALSE(FoldVelocity(v, c.reference, c.interfringe))
            << c.v << " " << c.reference << " " << c.interfringe;
        // A refusal must leave the velocity untouched. NaN does not equal itself, so it needs its
        // own test.
        EXPECT_TRUE(v == c.v || (std::isnan(v) && std::isnan(c.v)));
    }
    // A huge but foldable velocity is folded, not stepped 1e30 times.
    float v = 1e30f;
    // Only the bound is checked, because floats near 1e30 are spaced far wider than 380.
    EXPECT_TRUE(FoldVelocity(v, 0.0f, 380.0f));
    EXPECT_LE(std::fabs(v), 190.0f);
}

TEST(WavelengthToVelocity, DopplerShiftFoldedAroundTheReference) {
    ParameterSet params;
    params.xlneb = 6562.78f;
    params.clight = 299705.0f;
    params.corrv = 0.0f;
    params.xikms = 380.0f;
    EXPECT_NEAR(WavelengthToVelocity(params, 6562.78f, 0.0f), 0.0f, 1e-3);
    // 2 Angstrom red of the line: +91.33 km/s.
    EXPECT_NEAR(WavelengthToVelocity(params, 6564.78f, 0.0f), 2.0 * 299705.0 / 6562.78, 1e-2);
    // 6 Angstrom: 274 km/s, beyond half an interfringe, comes back as 274 - 380.
    EXPECT_NEAR(WavelengthToVelocity(params, 6568.78f, 0.0f), 6.0 * 299705.0 / 6562.78 - 380.0,
                1e-2);
    // Around 300 the same 274 km/s is only 26 away, so it is not folded: the reference picks the
    // interfringe.
    EXPECT_NEAR(WavelengthToVelocity(params, 6568.78f, 300.0f), 6.0 * 299705.0 / 6562.78, 1e-2);
    // corrv is added to the Doppler velocity, and it stays at -10 for the unfolded check below.
    params.corrv = -10.0f;
    EXPECT_NEAR(WavelengthToVelocity(params, 6562.78f, 0.0f), -10.0f, 1e-3);

    params.xikms = 0.0f;  // never derived: the velocity comes back unfolded
    EXPECT_NEAR(WavelengthToVelocity(params, 6568.78f, 0.0f), 6.0 * 299705.0 / 6562.78 - 10.0,
                1e-2);
    // The shift is divided by xlneb, so a zero rest wavelength must give NaN, not the infinity of
    // a bare division.
    params.xlneb = 0.0f;
    EXPECT_TRUE(std::isnan(WavelengthToVelocity(params, 6562.78f, 0.0f)));
}

}  // namespace
}  // namespace qnw
