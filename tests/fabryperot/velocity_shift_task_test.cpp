// CORRRV on tiny cubes: the shift of a velocity, the spectra it moves, the pixels it
// cannot place, and the reference pixel it needs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "fabryperot/velocity_shift_ops.h"
#include "nucleus/task_body.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Runs the CORRRV task on a 3 x 2 map of six-channel spectra and checks what it writes, books and
// refuses. The tests write a velocity map and a cube, run a one-line statement naming both, and
// read the output cube back. The shift of a pixel follows from its velocity against that of the
// reference pixel (xc, yc), and output channel k takes the cyclic, linearly interpolated input at
// k + shift. VelocityShift is checked against closed forms first; VelocityOfShift is its inverse
// and lets the cube tests ask for shifts in round channel numbers.
constexpr int kLx = 3, kLy = 2, kLz = 6;
constexpr float N = kNullValue;

class CorrRVTask : public test::TaskTest {
protected:
    CorrRVTask() : TaskTest(kLx, kLy, kLz, {{"CORRRV", RunCorrRV}}) {
        // Equal xlp and xlneb cancel in the shift formula. VelocityOfShift repeats the same
        // numbers as literals, so the two must change together.
        ModifyCurrentParameters([](ParameterSet& s) {
            s.p = 609;
            s.xlp = s.xlneb = 6562.78f;
        });
    }
    std::string Statement(int xc = 1, int yc = 1, const std::string& mask = "") const {
        return "CORRRV fref=" + F("v.QN2") + " fin=" + F("in.QN3") + " fout=" + F("out.QN3") +
               " xc=" + std::to_string(xc) + " yc=" + std::to_string(yc) + mask + " ;";
    }
    // The velocity (against v0) whose shift is s channels.
    static float VelocityOfShift(double s, float v0 = 0.0f, int lz = kLz) {
        // Solves s = lz k d / (c + d) for the velocity difference d. For s = 0.5 and lz = 6, lz k
        // is 3654 and d = 0.5 * 299705 / 3653.5, about 41.02.
        const double k = 609.0 * 6562.78 / 6562.78, c = 299705.0;
        return static_cast<float>(v0 + s * c / (lz * k - s));
    }
    static std::vector<float> Spectra(int count) {
        std::vector<float> c;
        // Pixel p holds the base spectrum times p + 1, so a spectrum written to the wrong pixel
        // shows up in the values.
        for (int p = 0; p < count; ++p)
            for (float v : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f}) c.push_back(v * (p + 1));
        return c;
    }
};

TEST_F(CorrRVTask, ShiftIsTheVelocityDifferenceInFreeSpectralRanges) {
    const ParameterSet s = CurrentParameters();
    for (float d : {-300.0f, -12.5f, 40.0f, 492.94f, 2000.0f}) {
        // The free spectral range is taken at the shifted wavelength, which puts c + d and not c
        // in the denominator and makes the shift nonlinear in d.
        const double lambda = 6562.78 * d / 299705.0 + 6562.78;
        const double range = 299705.0 / (609.0 * 6562.78 / lambda);
        EXPECT_NEAR(VelocityShift(s, 100.0f + d, 100.0f, 24), d / range * 24, 1e-9 * std::fabs(d / range * 24))
            << d;
    }
    // With xlp = xlneb the shift is p lz d / (clight + d): worked by hand for p 609,
    // lz 24, clight 299705 (the neighbouring tests read their lines through it).
    const struct {
        float v, v0;
        double shift;
    } worked[] = {
        {150.0f, 50.0f, 1461600.0 / 299805.0},    // 4.87517
        {-50.0f, 50.0f, -1461600.0 / 299605.0},   // -4.87842: not the opposite of +100
        {1035.0f, 35.0f, 14616000.0 / 300705.0},  // 48.60578: two ranges and more
        {35.0f, 35.0f, 0.0},
    };
    for (const auto& w : worked)
        EXPECT_NEAR(VelocityShift(s, w.v, w.v0, 24), w.shift, 1e-6) << w.v << " against " << w.v0;
    // clight xlneb / (p xlp - xlneb): one free spectral range.
    EXPECT_NEAR(VelocityShift(s, 492.94f, 0.0f, 24), 24.0, 0.001);
    // A difference of -c makes the denominator zero. For 1e30 the closed form would merely
    // approach p lz = 14616, so the NaN expected next is a refusal of the velocity and not a
    // by-product of the arithmetic.
    EXPECT_TRUE(std::isnan(VelocityShift(s, -299705.0f, 0.0f, 24)));
    EXPECT_TRUE(std::isnan(VelocityShift(s, 1e30f, 0.0f, 24)));
}

TEST_F(CorrRVTask, MovesEachSpectrumByTheShiftOfItsVelocity) {
    const float v0 = 35.0f;
    WriteCube(F("in.QN3"), Spectra(6));
    WriteImage(F("v.QN2"), {v0, VelocityOfShift(0.5, v0), VelocityOfShift(-0.5, v0), VelocityOfShift(6.0, v0),
                            VelocityOfShift(1.0, v0), v0});
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    const std::vector<std::vector<float>> expected = {
        {1, 2, 4, 8, 16, 32},
        {1.5f, 3, 6, 12, 24, 16.5f},
        {16.5f, 1.5f, 3, 6, 12, 24},
        {1, 2, 4, 8, 16, 32},  // one free spectral range: its own spectrum back
        {2, 4, 8, 16, 32, 1},
        {1, 2, 4, 8, 16, 32},
    };
    // With shift 0.5 channel 0 becomes (1 + 2) / 2 = 1.5 and the last one (32 + 1) / 2 = 16.5, its
    // right neighbour being channel 0. The tolerance is relative because the values run from 1 to
    // 192, and the velocities, rounded to float, give the wanted shift only nearly.
    for (std::size_t p = 0; p < expected.size(); ++p)
        for (std::size_t k = 0; k < kLz; ++k)
            EXPECT_NEAR(out[p * kLz + k], expected[p][k] * (p + 1), 2e-3f * expected[p][k] * (p + 1))
                << p << " " << k;
    EXPECT_EQ(Book().find("copied unchanged"), std::string::npos);
}

TEST_F(CorrRVTask, LinesOfEveryVelocityLandAtTheReferenceChannel) {
    SetSize(4, 1, 24);
    const float velocities[] = {12.0f, -130.5f, 48.25f, 230.0f};  // the second is the reference
    std::vector<float> cube;
    for (float v : velocities) {
        std::vector<float> s(24, 0.0f);
        // Each line is placed where its velocity puts it, wrapping past the last channel: 230
        // against -130.5 shifts by about 17.56, to 29.56, which is channel 5.56 of 24. The task
        // has to bring it back to 12.
        test::AddPeriodicGaussian(s, 12.0f + static_cast<float>(VelocityShift(CurrentParameters(), v, -130.5f, 24)),
                                  1000.0f, 1.5f);
        cube.insert(cube.end(), s.begin(), s.end());
    }
    WriteCube(F("in.QN3"), cube);
    WriteImage(F("v.QN2"), std::vector<float>(std::begin(velocities), std::end(velocities)));
    ASSERT_EQ(Run(Statement(2, 1)), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (int p = 0; p < 4; ++p) {
        double sum = 0.0, moment = 0.0;
        for (int k = 0; k < 24; ++k) {
            const double v = out[static_cast<std::size_t>(p * 24 + k)];
            sum += v;
            moment += k * v;
        }
        // Linear interpolation broadens a line but keeps its centre of mass, so the centroid is
        // compared and not the peak.
        EXPECT_NEAR(moment / sum, 12.0, 0.001) << velocities[p];
    }
}

TEST_F(CorrRVTask, TheMaskKeysChangeNothing) {
    WriteCube(F("in.QN3"), Spectra(6));
    WriteImage(F("v.QN2"), {0.0f, 10.0f, 20.0f, -5.0f, 7.0f, 3.0f});
    ASSERT_EQ(Run(Statement()), 0);
    // Both runs write out.QN3, so the first result has to be read before the second statement
    // replaces it.
    const std::vector<float> plain = ReadCube(F("out.QN3"));
    ASSERT_EQ(Run(Statement(1, 1, " maski_x1=2 maski_y1=1 maski_x2=2 maski_y2=1 maskc_k1=2 maskc_k2=3 maskv_v1=5 maskv_v2=6")), 0);
    EXPECT_EQ(ReadCube(F("out.QN3")), plain);
}

TEST_F(CorrRVTask, SpectraWithoutAPlaceAreCopiedAndCounted) {
    std::vector<float> cube = Spectra(6);
    // A null channel inside a spectrum that cannot be placed must come through the copy at the
    // same channel.
    cube[kLz + 2] = N;
    WriteCube(F("in.QN3"), cube);
    // Pixels 1 to 4 have no usable velocity: null, NaN, too large, and below -c. They make the 4
    // in the book; pixel 0 is unchanged as well, but by a shift of 0, and is not counted.
    WriteImage(F("v.QN2"), {0.0f, N, std::nanf(""), 1e30f, -4e5f, VelocityOfShift(0.5)});
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5 * kLz),
              std::vector<float>(cube.begin(), cube.begin() + 5 * kLz));
    EXPECT_NE(Book().find("4 spectra copied unchanged : null or out of range velocity"), std::string::npos)
        << Book();
}

TEST_F(CorrRVTask, NeedsAReferenceVelocity) {
    WriteCube(F("in.QN3"), Spectra(6));
    // The null sits at index 4, which is (yc - 1) * 3 + (xc - 1) for xc = 2 and yc = 2.
    WriteImage(F("v.QN2"), {0.0f, 1.0f, 2.0f, 3.0f, N, 5.0f});
    ExpectFailure(Statement(2, 2), {"The reference pixel has no radial velocity", F("v.QN2"),
                                    "Pixel X=2 Y=2 of the RV reference file is null"});
    // The reference pixel is counted from 1 and lies in the map: one outside it is refused
    // before any file, not moved to the edge.
    for (const auto& [xc, yc, message] : {std::tuple{"0", "1", "Invalid \"X\" value"},
                                          {"4", "1", "Invalid \"X\" value"},
                                          {"-3000000000", "2", "Invalid \"X\" value"},
                                          {"1", "3", "Invalid \"Y\" value"}}) {
        // The coordinates are spliced in as text because Statement takes int, which -3000000000
        // does not fit.
        const std::string statement = "CORRRV fref=" + F("v.QN2") + " fin=" + F("in.QN3") + " fout=" +
                                      F("out.QN3") + " xc=" + xc + " yc=" + yc + " ;";
        EXPECT_EQ(Run(statement), 1) << statement;
        EXPECT_EQ(Errors().ErrorMessage, message) << statement;
        EXPECT_FALSE(std::filesystem::exists(F("out.QN3"))) << statement;
    }
    WriteCube(F("v.QN2"), Spectra(6));
    ExpectFailure(Statement(), {"Error opening the 2D RV reference input file", F("v.QN2"),
                                "The file is 3D (a cube)"});
    // The velocity map is still the cube written above, yet the error names the absent input cube:
    // that file is checked before the map.
    ExpectFailure("CORRRV fref=" + F("v.QN2") + " fin=" + F("none.QN3") + " fout=" + F("out.QN3") + " xc=1 yc=1 ;",
                  {"Error opening the 3D input data file", F("none.QN3"), kOpenHintName});
}

}  // namespace
}  // namespace qnw
