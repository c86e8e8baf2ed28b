// MONORV on tiny wavelength cubes: the four maps of known lines, the pixels the analysis
// cannot measure, and the statements the body refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fabry_perot.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "fabryperot/line_maps_ops.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

constexpr int kLz = 24;
constexpr float N = kNullValue;

class LineMapsTask : public test::TaskTest {
protected:
    LineMapsTask() : TaskTest(6, 1, kLz, {{"MONORV", RunMonoRV}}) {
        ModifyCurrentParameters([](ParameterSet& s) {
            s.p = 609;
            s.xlp = s.xlneb = 6562.78f;
            s.xl1 = 6554.0f;
            s.vr0 = s.corrv = 0.0f;
            UpdateDerivedParameters(s);
        });
    }

    std::string Statement(const std::string& keys) const {
        return "MONORV fin=" + F("in.QN3") + " fmono=" + F("m.QN2") + " fcont=" + F("c.QN2") +
               " frv=" + F("v.QN2") + " fwidths=" + F("w.QN2") + " " + keys + " ;";
    }

    static std::vector<float> Line(float at, float height = 1000.0f) {
        std::vector<float> s(kLz, 100.0f);
        test::AddPeriodicGaussian(s, at, height, 2.0f);
        return s;
    }

    // The velocity of channel position c, folded within half an interfringe of 0.
    static float Velocity(float c) {
        const ParameterSet s = CurrentParameters();
        double v = (6554.0 + c * s.xil / kLz - 6562.78) * 299705.0 / 6562.78;
        while (v > s.xikms / 2) v -= s.xikms;
        while (v < -s.xikms / 2) v += s.xikms;
        return static_cast<float>(v);
    }

    struct Maps {
        std::vector<float> mono, cont, rv, width;
    };
    Maps ReadMaps() {
        return {ReadImage(F("m.QN2")), ReadImage(F("c.QN2")), ReadImage(F("v.QN2")), ReadImage(F("w.QN2"))};
    }
};

TEST_F(LineMapsTask, MeasuresGaussianLinesInEveryContinuumMode) {
    const ParameterSet s = CurrentParameters();
    ASSERT_NEAR(s.xil, 10.74426f, 1e-4f);
    ASSERT_NEAR(s.xikms, 491.32f, 0.01f);
    const float at[] = {5.3f, 11.5f, 17.8f, 23.6f, 0.4f, 8.0f};  // 23.6 and 0.4 straddle the seam
    std::vector<float> cube;
    for (float c : at) {
        const std::vector<float> line = Line(c);
        cube.insert(cube.end(), line.begin(), line.end());
    }
    WriteCube(F("in.QN3"), cube);
    for (const char* keys : {"mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=1 pc_cont=10",
                             "mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=2",
                             "mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=3"}) {
        ASSERT_EQ(Run(Statement(keys)), 0) << keys << ": " << Errors().ErrorMessage;
        const Maps maps = ReadMaps();
        for (std::size_t i = 0; i < std::size(at); ++i) {
            EXPECT_NEAR(maps.rv[i], Velocity(at[i]), 0.05f) << keys << " at " << at[i];
            EXPECT_GE(maps.width[i], 4.71f - 0.01f) << at[i];
            EXPECT_LE(maps.width[i], 4.71f + 0.12f) << at[i];
            EXPECT_NEAR(maps.cont[i], 100.0f, 0.02f) << keys << " at " << at[i];
            EXPECT_NEAR(maps.mono[i], 5013.0f, 1.0f) << at[i];
        }
    }
}

// A spectrum scaled by any factor that keeps it a float has the same velocity and width:
// beside a line of either sign of zero, the same line scaled by 1e-30 and by 3e37 (values
// of +-2.5e38, whose sums and differences a float cannot hold). Its flux and continuum
// scale with it, or are null when the flux is beyond the float range.
TEST_F(LineMapsTask, VelocityAndWidthAreTheSameAtEveryScale) {
    std::vector<float> line = Line(9.25f);
    for (float& v : line) v = (v - 600.0f) / 61.0f;
    const float factors[] = {1.0f, 1e-30f, 3e37f};
    std::vector<float> cube;
    for (int p = 0; p < 6; ++p)
        for (const float v : line) cube.push_back(v * factors[p % 3]);
    WriteCube(F("in.QN3"), cube);
    for (const char* keys : {"mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=2",
                             "mode_emiss=0 algorithm=2 pc_mono=50 mode_cont=1 pc_cont=20"}) {
        SCOPED_TRACE(keys);
        ASSERT_EQ(Run(Statement(keys)), 0) << Errors().ErrorMessage;
        const Maps maps = ReadMaps();
        ASSERT_NE(maps.rv[0], N);
        ASSERT_NE(maps.width[0], N);
        for (std::size_t p : {1u, 2u}) {
            const double factor = factors[p];
            EXPECT_NEAR(maps.rv[p], maps.rv[0], 1e-3) << p;
            EXPECT_NEAR(maps.width[p], maps.width[0], 1e-5) << p;
            EXPECT_NEAR(maps.cont[p] / factor, maps.cont[0], 1e-5 * std::fabs(maps.cont[0])) << p;
            if (std::fabs(maps.mono[0] * factor) < 3.4e38)
                EXPECT_NEAR(maps.mono[p] / factor, maps.mono[0], 1e-5 * std::fabs(maps.mono[0])) << p;
            else
                EXPECT_EQ(maps.mono[p], N) << p;
        }
        // Two fluxes beyond the float range: written null and counted.
        EXPECT_NE(Book().find("Non-finite values written as null: 2"), std::string::npos) << Book();
    }
}

TEST_F(LineMapsTask, PixelsWithoutOneLineGetNoVelocity) {
    std::vector<float> flat(kLz, 250.0f);
    std::vector<float> twin(kLz, 100.0f);
    twin[4] = twin[15] = 900.0f;  // two separate equal maxima
    twin[5] = twin[14] = 400.0f;
    std::vector<float> cube = flat;
    cube.insert(cube.end(), twin.begin(), twin.end());
    for (int p = 2; p < 5; ++p) cube.insert(cube.end(), flat.begin(), flat.end());
    const std::vector<float> line = Line(9.25f);  // one pixel measures, so the run has maps
    cube.insert(cube.end(), line.begin(), line.end());
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(Statement("mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=3")), 0);
    const Maps maps = ReadMaps();
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(maps.rv[i], N) << i;
        EXPECT_EQ(maps.width[i], N) << i;
        EXPECT_EQ(maps.mono[i], 0.0f) << i;
    }
    EXPECT_EQ(maps.cont[0], 250.0f);
    EXPECT_EQ(maps.cont[1], 100.0f);
}

TEST_F(LineMapsTask, FindsAnAbsorptionLine) {
    std::vector<float> cube;
    for (int p = 0; p < 6; ++p) {
        const std::vector<float> dip = Line(9.25f, -60.0f);
        cube.insert(cube.end(), dip.begin(), dip.end());
    }
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(Statement("mode_emiss=1 algorithm=1 chg_chnls=2 mode_cont=2")), 0) << Errors().ErrorMessage;
    const Maps maps = ReadMaps();
    EXPECT_NEAR(maps.rv[0], Velocity(9.25f), 0.5f);
    EXPECT_NEAR(maps.cont[0], 100.0f, 0.02f);  // the mean of the 3 highest channels
    EXPECT_GT(maps.mono[0], 0.0f);
    EXPECT_NE(Info().find("-> profile type : absorption\n-> algorithm : slope change\n"),
              std::string::npos)
        << Info();
}

TEST_F(LineMapsTask, AnUnchosenLineTypeIsEmissionInTheInformationFile) {
    std::vector<float> cube;
    for (int p = 0; p < 6; ++p) {
        const std::vector<float> line = Line(9.25f);
        cube.insert(cube.end(), line.begin(), line.end());
    }
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(Statement("mode_emiss=-1 algorithm=1 chg_chnls=3 mode_cont=1 pc_cont=20")), 0);
    EXPECT_NE(Info().find("=> Building mono,cont,RV,widths maps <=\n-> 3D input data file  : " + F("in.QN3") +
                          "\n-> 2D output monochromatic file : " + F("m.QN2") +
                          "\n-> 2D output continuum file : " + F("c.QN2") +
                          "\n-> 2D output radial velocities file : " + F("v.QN2") +
                          "\n-> 2D output line widths file : " + F("w.QN2") +
                          "\n-> profile type : emission\n-> algorithm : slope change\n"
                          "-> successive changed channel sense : 3\n"
                          "-> 20 percent of channels values define continuum level\n"),
              std::string::npos)
        << Info();
}

TEST_F(LineMapsTask, BlankAndNonFiniteChannelsTakeNoPart) {
    // 10 + k over 8 channels with a line of 50 at channel 5; pixel 0 is whole, pixels 1
    // and 2 lose channel 3 to a null and to an infinity, pixel 3 loses channels 1 and 3,
    // pixel 4 has no value at all and pixel 5 is NaN throughout.
    constexpr int lz = 8;
    SetSize(6, 1, lz);
    std::vector<float> ramp(lz);
    for (int k = 0; k < lz; ++k) ramp[std::size_t(k)] = 10.0f + static_cast<float>(k);
    ramp[5] += 50.0f;
    std::vector<std::vector<float>> pixels(6, ramp);
    pixels[1][3] = N;
    pixels[2][3] = std::numeric_limits<float>::infinity();
    pixels[3][1] = pixels[3][3] = -std::numeric_limits<float>::infinity();
    pixels[4].assign(lz, N);
    pixels[5].assign(lz, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> cube;
    for (const auto& p : pixels) cube.insert(cube.end(), p.begin(), p.end());
    WriteCube(F("in.QN3"), cube);

    // The continuum of the lowest values there are: pixel 3's three lowest are 10, 12, 14.
    struct Case { const char* keys; float continuum, withoutChannel1; };
    const Case cases[] = {
        {"mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2", 11.0f, 12.0f},  // 10, 11, 12
        {"mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=1 pc_cont=10", 10.0f, 10.0f},
        {"mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=3", 10.0f, 10.0f},
        {"mode_emiss=-1 algorithm=2 pc_mono=25 mode_cont=2", 11.0f, 12.0f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(Statement(c.keys)), 0) << c.keys << ": " << Errors().ErrorMessage;
        const Maps maps = ReadMaps();
        // The line stands 49 above the level on both sides of it (16).
        EXPECT_NEAR(maps.mono[0], 49.0f, 1.0f) << c.keys;
        EXPECT_NE(maps.rv[0], N) << c.keys;
        EXPECT_NE(maps.width[0], N) << c.keys;
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_NEAR(maps.cont[i], i == 3 ? c.withoutChannel1 : c.continuum, 1e-4f)
                << c.keys << " pixel " << i;
            EXPECT_EQ(maps.mono[i], maps.mono[0]) << c.keys << " pixel " << i;
            EXPECT_EQ(maps.rv[i], maps.rv[0]) << c.keys << " pixel " << i;
            EXPECT_EQ(maps.width[i], maps.width[0]) << c.keys << " pixel " << i;
        }
        for (std::size_t i : {4u, 5u}) {
            EXPECT_EQ(maps.cont[i], N) << c.keys << " pixel " << i;
            EXPECT_EQ(maps.mono[i], N) << c.keys << " pixel " << i;
            EXPECT_EQ(maps.rv[i], N) << c.keys << " pixel " << i;
            EXPECT_EQ(maps.width[i], N) << c.keys << " pixel " << i;
        }
        EXPECT_EQ(Book().find("Non-finite"), std::string::npos) << Book();
    }
}

TEST_F(LineMapsTask, RefusesNumbersTheAnalysisCannotUse) {
    std::vector<float> cube;
    for (int p = 0; p < 6; ++p) {
        const std::vector<float> line = Line(9.25f);
        cube.insert(cube.end(), line.begin(), line.end());
    }
    WriteCube(F("in.QN3"), cube);
    struct Case {
        const char* keys;
        TaskErrorLines lines;
    };
    const Case cases[] = {
        {"mode_emiss=0 algorithm=1 mode_cont=1 pc_cont=101",
         {"Invalid continuum percentage in the statement", "pc_cont=101", "0 to 100 percent expected"}},
        {"mode_emiss=0 algorithm=2 pc_mono=200 mode_cont=2",
         {"Invalid monochromatic percentage in the statement", "pc_mono=200", "0 to 199 percent expected"}},
        {"mode_emiss=0 algorithm=1 mode_cont=0",
         {"Invalid continuum mode in the statement", "mode_cont=0",
          "1 (percent of channels), 2 (3 lowest channels) or 3 (lowest channel) expected"}},
        {"mode_emiss=0 algorithm=3 mode_cont=2",
         {"Invalid profile analysis algorithm in the statement", "algorithm=3",
          "1 (slope change) or 2 (fixed levels) expected"}},
    };
    for (const Case& c : cases) {
        ExpectFailure(Statement(c.keys), c.lines);
        EXPECT_FALSE(FileExists(F("m.QN2"))) << c.keys;
    }
    // Used only with their own mode, they are not looked at otherwise.
    EXPECT_EQ(Run(Statement("mode_emiss=0 algorithm=1 pc_mono=500 mode_cont=2 pc_cont=500")), 0);
}

TEST_F(LineMapsTask, RefusesAnInputThatIsNotACube) {
    WriteImage(F("in.QN3"), std::vector<float>(6, 1.0f));
    ExpectFailure(Statement("mode_emiss=0 algorithm=1 mode_cont=2"),
                  {"Error opening the 3D input data file", F("in.QN3"), ""});
}

// Lines found whose velocities all land in the null range (a reference velocity near the
// float range's end) are not measured, and the refusal says why, not that no line was there.
TEST_F(LineMapsTask, VelocitiesInTheNullRangeAreNamedAsTheCause) {
    std::vector<float> cube;
    for (float c : {5.3f, 11.5f, 17.8f, 23.6f, 0.4f, 8.0f}) {
        const std::vector<float> line = Line(c);
        cube.insert(cube.end(), line.begin(), line.end());
    }
    WriteCube(F("in.QN3"), cube);
    ModifyCurrentParameters([](ParameterSet& s) { s.vr0 = -3.2e38f; });
    ExpectFailure(Statement("mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=3"),
                  {"Nothing found: every line's radial velocity falls in the null range", F("in.QN3"),
                   "6 lines found; check vr0, the object's wavelength and the speed of light in the parameter file"});
}

}  // namespace
}  // namespace qnw
