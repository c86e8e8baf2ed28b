// LAMBDA on tiny cubes: every pixel's spectrum moved by its phase, cyclically, with the
// blanks of the phase map and of the cube kept blank.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/cyclic_analysis.h"
#include "common/parameter_set.h"
#include "fabryperot/wavelength_ops.h"
#include "nucleus/task_body.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Checks the LAMBDA task on cubes and phase maps written by the tests, and the CyclicShiftSpectrum
// routine by itself. Output channel k is the input spectrum read at k + phase, with linear
// interpolation and the axis closed into a ring, so a small positive phase moves a line toward
// channel 0. Unlike CORRRV, which copies a spectrum it cannot place, LAMBDA blanks the spectrum of
// a pixel whose phase is null or infinite. The fixture starts at 4 x 2 x 6, and a test that needs
// another size calls SetSize before writing its files.
constexpr int kLz = 6;
constexpr float N = kNullValue;

class WavelengthTask : public test::TaskTest {
protected:
    WavelengthTask() : TaskTest(4, 2, kLz, {{"LAMBDA", RunLambda}}) {}

    std::string Statement() const {
        return "LAMBDA fin=" + F("in.QN3") + " ph_prb=" + F("ph.QN2") + " fout=" + F("out.QN3") + " ;";
    }
};

TEST_F(WavelengthTask, MovesEverySpectrumByItsPhaseAroundTheCycle) {
    const std::vector<float> in = {1, 2, 4, 8, 16, 32};
    // One case per pixel: the eight cases fill the 4 x 2 map in order, so adding or removing one
    // means changing the size too.
    struct Case {
        float phase;
        std::vector<float> out;
    };
    // For -0.25 channel 0 is read at 5.75, between 32 and the 1 that follows it on the ring: 0.25
    // * 32 + 0.75 * 1 = 8.75. For 12.5 the remainder after two turns of 6 is 0.5, hence the same
    // values as for that phase.
    const Case cases[] = {
        {0.0f, {1, 2, 4, 8, 16, 32}},
        {1.0f, {2, 4, 8, 16, 32, 1}},
        {0.5f, {1.5f, 3, 6, 12, 24, 16.5f}},
        {-0.25f, {8.75f, 1.75f, 3.5f, 7, 14, 28}},  // as lz - 0.25
        {12.5f, {1.5f, 3, 6, 12, 24, 16.5f}},        // two whole scans beyond 0.5
        {-1e30f, {1, 2, 4, 8, 16, 32}},              // far off: no endless wrap
        {N, {N, N, N, N, N, N}},                     // no phase, no wavelengths
        {std::numeric_limits<float>::infinity(), {N, N, N, N, N, N}},
    };
    std::vector<float> cube, phases;
    for (const Case& c : cases) {
        cube.insert(cube.end(), in.begin(), in.end());
        phases.push_back(c.phase);
    }
    WriteCube(F("in.QN3"), cube);
    WriteImage(F("ph.QN2"), phases);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (std::size_t p = 0; p < std::size(cases); ++p)
        for (std::size_t k = 0; k < kLz; ++k)
            EXPECT_FLOAT_EQ(out[p * kLz + k], cases[p].out[k]) << "phase " << cases[p].phase << " k " << k;
    EXPECT_NE(Info().find("=> Computation of wavelength maps <=\n-> 3D input data file  : " + F("in.QN3") +
                          "\n-> 2D input phase file : " + F("ph.QN2") + "\n-> 3D output data file : " +
                          F("out.QN3") + "\n"),
              std::string::npos)
        << Info();
}

TEST_F(WavelengthTask, ABlankChannelStaysBlankAndNeverLeaksAsANumber) {
    const std::vector<float> in = {1, 2, N, 8, 16, 32};
    std::vector<float> cube;
    for (int p = 0; p < 8; ++p) cube.insert(cube.end(), in.begin(), in.end());
    std::vector<float> phases(8, 0.0f);
    // A fractional shift spreads the null to both channels that interpolate with it: at 0.5
    // channel 1 mixes 2 with it and channel 2 mixes it with 8. A whole shift moves it without
    // spreading: at 2.0 it lands in channel 0 and 8 follows in channel 1. A neighbour of weight 0
    // must not count, or pixel 0 would lose the 2 in channel 1.
    phases[1] = 0.5f;
    phases[2] = 2.0f;
    WriteCube(F("in.QN3"), cube);
    WriteImage(F("ph.QN2"), phases);
    ASSERT_EQ(Run(Statement()), 0);
    const std::vector<float> out = ReadCube(F("out.QN3"));
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + kLz), in);
    EXPECT_EQ(std::vector<float>(out.begin() + kLz, out.begin() + 2 * kLz),
              (std::vector<float>{1.5f, N, N, 12, 24, 16.5f}));
    EXPECT_EQ(std::vector<float>(out.begin() + 2 * kLz, out.begin() + 3 * kLz),
              (std::vector<float>{N, 8, 16, 32, 1, 2}));
}

TEST_F(WavelengthTask, ALineMovesByExactlyThePhase) {
    SetSize(3, 1, 24);
    std::vector<float> cube;
    const float phases[] = {3.3f, 0.71f, -2.42f};
    for (int p = 0; p < 3; ++p) {
        std::vector<float> s(24, 0.0f);
        // The three pixels hold the same line at channel 12, so the output centroid depends on the
        // phase alone: 3.3 gives 8.7 and -2.42 gives 14.42.
        test::AddPeriodicGaussian(s, 12.0f, 1000.0f, 1.5f);
        cube.insert(cube.end(), s.begin(), s.end());
    }
    WriteCube(F("in.QN3"), cube);
    WriteImage(F("ph.QN2"), std::vector<float>(std::begin(phases), std::end(phases)));
    ASSERT_EQ(Run(Statement()), 0);
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (int p = 0; p < 3; ++p) {
        double sum = 0.0, moment = 0.0;
        for (int k = 0; k < 24; ++k) {
            sum += out[static_cast<std::size_t>(p * 24 + k)];
            moment += k * static_cast<double>(out[static_cast<std::size_t>(p * 24 + k)]);
        }
        EXPECT_NEAR(moment / sum, 12.0 - phases[p], 1e-4) << phases[p];
    }
}

TEST_F(WavelengthTask, OneChannelIsCopied) {
    // Values that (1 - f) v + f v would move by a unit in the last place.
    SetSize(4, 1, 1);
    const std::vector<float> in = {0.1f, 3.3f, 123.456f, 6562.78f};
    WriteCube(F("in.QN3"), in);
    WriteImage(F("ph.QN2"), {0.71f, 2.42f, 0.3f, -17.29f});
    ASSERT_EQ(Run(Statement()), 0);
    // On a ring of one channel both neighbours are the same sample, so a finite phase changes
    // nothing, and the comparison is exact to catch the rounding of a weighted sum.
    EXPECT_EQ(ReadCube(F("out.QN3")), in);
}

TEST_F(WavelengthTask, RefusesAPhaseThatIsNotAnImageOfTheSet) {
    WriteCube(F("in.QN3"), std::vector<float>(4 * 2 * kLz, 1.0f));
    WriteCube(F("ph.QN2"), std::vector<float>(4 * 2 * kLz, 0.0f));  // a cube given as phase
    ExpectFailure(Statement(), {"Error opening the phase input data file", F("ph.QN2"),
                                "The file is 3D (a cube)"});
    // The image is written at the size of the current set, so the set is widened to produce a 5 x
    // 2 file and restored before the run.
    SetSize(5, 2, kLz);
    WriteImage(F("ph.QN2"), std::vector<float>(10, 0.0f));
    SetSize(4, 2, kLz);
    // The fixed hint gives way to the real cause: the image is not of the set's size.
    ExpectFailure(Statement(), {"Error opening the phase input data file", F("ph.QN2"),
                                "The file is 5 x 2, the parameter file gives 4 x 2"});
    // The phase map on disk still has the wrong size, yet the error names the cube: the cube is
    // checked first.
    ExpectFailure("LAMBDA fin=" + F("none.QN3") + " ph_prb=" + F("ph.QN2") + " fout=" + F("out.QN3") + " ;",
                  {"Error opening the 3D input data file", F("none.QN3"), kOpenHintName});
}

// The whole-spectrum form gives CyclicLinearValue's values channel by channel.
TEST(CyclicShift, AgreesWithThePointwiseInterpolation) {
    // The null makes sure that both forms blank the same channels.
    const float in[] = {3, -1, 7.5f, N, 2, 9, 0.25f};
    // The shifts lie on and beside the wrap points: just under 1, just under 7, negative, and
    // beyond one turn. At -1e9 + 0.5, wrapping by adding 7 at a time would take over a hundred
    // million steps. The comparison is exact, so a change to the rounding in one form has to be
    // made in the other.
    for (double shift : {0.0, 0.999999999, 1.0, 2.5, -3.75, 13.1, -1e9 + 0.5, 6.9999999}) {
        float out[7];
        CyclicShiftSpectrum(in, out, 7, shift);
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(out[k], CyclicLinearValue(in, 7, k + shift)) << shift << " " << k;
    }
}

}  // namespace
}  // namespace qnw
