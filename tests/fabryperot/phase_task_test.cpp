// PHASE on generated calibration cubes: the rough phase, the ring centre, the parabolic
// phase with its scanning corrections, the velocity test, and how the task refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "fabryperot/phase_ops.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

constexpr int kLx = 80, kLy = 64, kLz = 24;
constexpr float kShift = -3.7487f;  // channel 1 at 6554.0 against the 6598.95 line, order 609
// The rings' own centre and ratio, enforced.
const std::map<std::string, std::string> kTrueCentre = {{"center", "1"}, {"xc", "41.4"}, {"yc", "32.7"}};

class PhaseTask : public test::TaskTest {
protected:
    PhaseTask() : TaskTest(kLx, kLy, kLz, {{"PHASE", RunPhase}}) {
        ModifyCurrentParameters([](ParameterSet& s) {
            s.p = 609;
            s.xlp = s.xlneb = s.xlbneb = s.xlbeta = 6562.78f;
            s.xl1 = 6554.0f;
        });
    }

    // The statement with the keys of the usual run, some replaced or removed ("").
    std::string Statement(const std::map<std::string, std::string>& changes = {}) const {
        std::map<std::string, std::string> keys = {
            {"fin", F("cal.QN3")},    {"ph_bru", F("bru.QN2")},  {"ph_prb", F("prb.QN2")},
            {"cal_rv", F("rv.QN2")},  {"cal_sum", F("sum.QN2")}, {"xl1", "6554.0"},
            {"xc", "41"},             {"yc", "33"},              {"ellipt", "1"},
            {"center", "0"},          {"p_pf", "609"},           {"lmbd_p", "6562.78"},
            {"lmbd_cal", "6598.95"},  {"lmbd_scancal", "6598.95"}, {"lmbd_obj", "6562.78"},
            {"lmbd_scanobj", "6562.78"}, {"minangle", "0"},      {"maxangle", "360"},
            {"minradius", "0"},       {"maxradius", "99999"},    {"elliptCCD", "0"},
            {"algorithm", "1"},       {"chg_chnls", "2"},
        };
        for (const auto& [key, value] : changes) keys[key] = value;
        std::string statement = "PHASE";
        for (const auto& [key, value] : keys)
            if (!value.empty()) statement += " " + key + "=" + value;
        return statement + " ;";
    }

    int RunOn(const test::FabryPerotScene& scene, const std::map<std::string, std::string>& changes = {}) {
        WriteCube(F("cal.QN3"), scene.Cube());
        return Run(Statement(changes));
    }

    bool BookHas(const std::string& line) const { return Book().find(line) != std::string::npos; }

    // The number that follows `label` in the book.
    float BookNumber(const std::string& label) const {
        const std::string book = Book();
        const std::size_t at = book.find(label);
        if (at == std::string::npos) return NAN;
        return std::strtof(book.c_str() + at + label.size(), nullptr);
    }

    int ParameterFileWrites() { return static_cast<int>(env_.Writes().size()); }

    test::FabryPerotScene scene_ = Scene();

    static test::FabryPerotScene Scene() {
        test::FabryPerotScene scene;
        scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
        scene.rings = {40.4f, 31.7f, 2.0f, 0.01f};
        scene.lines.push_back({});
        return scene;
    }
};

TEST_F(PhaseTask, MeasuresTheRingsAndWritesTheFourImages) {
    ASSERT_EQ(RunOn(scene_), 0) << Errors().ErrorMessage << "\n" << Book();

    const std::vector<float> truth = scene_.PhaseImage();
    const std::vector<float> rough = ReadImage(F("bru.QN2"));
    const std::vector<float> sums = ReadImage(F("sum.QN2"));
    const std::vector<float> parabolic = ReadImage(F("prb.QN2"));
    const std::vector<float> rv = ReadImage(F("rv.QN2"));
    ASSERT_EQ(rough.size(), truth.size());
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * kLx + x);
            ASSERT_LT(test::CyclicDistance(rough[i], truth[i], kLz), 0.01f) << x << "," << y;
            ASSERT_NEAR(sums[i], 5057.0f, 0.1f) << x << "," << y;
            // The measured centre is half a pixel off, so the phase law leaves a slope
            // that the 7 x 7 medians take out only where the whole window is inside.
            const bool inside = x >= 3 && y >= 3 && x < kLx - 3 && y < kLy - 3;
            ASSERT_LT(test::CyclicDistance(parabolic[i], truth[i] + kShift, kLz), inside ? 0.035f : 0.07f)
                << x << "," << y;
            ASSERT_NEAR(rv[i], 0.0f, inside ? 0.7f : 1.4f) << x << "," << y;
        }

    EXPECT_TRUE(BookHas("Measured 5120 / 5120 not masked or NULL pixels (100.0 %)")) << Book();
    EXPECT_NEAR(BookNumber("Shift correction :"), -3.749f, 0.001f);
    EXPECT_TRUE(BookHas("Max corr2= 0.00 channels\n"));
    EXPECT_TRUE(BookHas("Center coherence was checked and found to be correct (less than 20 pixels deviation)"));
    EXPECT_TRUE(BookHas("Ellipticity (Y/X pixel ratio) was checked and found to be correct (less than 10% deviation)"));
    EXPECT_TRUE(BookHas("Correct end"));
    for (int step = 1; step <= 8; ++step)
        EXPECT_TRUE(BookHas("Beginning step " + std::to_string(step) + " : ")) << step;

    // The centre, counted from 1, and the ratio reach the parameter set and both files.
    const ParameterSet set = CurrentParameters();
    EXPECT_NEAR(set.xc, 41.4f, 1.0f);
    EXPECT_NEAR(set.yc, 32.7f, 1.0f);
    EXPECT_NEAR(set.ellipt, 1.0f, 0.04f);
    EXPECT_NEAR(BookNumber("Computed center of rings   X="), set.xc, 0.05f);
    const auto writes = env_.Writes();
    ASSERT_EQ(writes.size(), 4u);  // the statement's own two, then the centre's
    EXPECT_EQ(writes[2].second, 1);
    EXPECT_EQ(writes[3].second, 2);
}

TEST_F(PhaseTask, InformationFileListsTheStatement) {
    ASSERT_EQ(RunOn(scene_, {{"algorithm", "2"}, {"pc_mono", "30"}, {"center", "1"}, {"elliptCCD", "1"}}), 0)
        << Errors().ErrorMessage;
    const std::string info = Info();
    const std::string expected =
        "=> Phase computation <=\n"
        "-> 3D input file  : " + F("cal.QN3") + "\n"
        "-> 2D rough phase output file : " + F("bru.QN2") + "\n"
        "-> 2D parabolic phase output file : " + F("prb.QN2") + "\n"
        "-> 2D sum of calibration channels output file : " + F("sum.QN2") + "\n"
        "-> 2D test of calibrations though the parabolic phase : " + F("rv.QN2") + "\n"
        "-> Reference wavelength for channel #1 : 6554.000000\n"
        "-> Approximated center of the rings : X=41.000000  Y=33.000000\n"
        "-> Approximate X/Y pixel ratio : 1.000000\n"
        "-> ENFORCE user values for center of rings and Y/X pixel ratio : YES\n"
        "-> ellipticity forced to 1 (case of CCD)\n"
        "-> Perot Fabry interference order : 609 at   6562.780 Angstroems\n"
        "-> Calibration reference line :   6598.950 Angstroems\n"
        "-> Calibration scanning wavelength :   6598.950 Angstroems\n"
        "-> Object zero-velocity line wavelength :   6562.780 Angstroems\n"
        "-> Object scanning wavelength :   6562.780 Angstroems\n"
        "-> Sector angle between     0.00 and   360.00 degrees\n"
        "-> Radius between     0.00 and 99999.00 pixels\n"
        "-> algorithm : fixed levels\n"
        "-> 30 percent of channels values define monochromatic level\n";
    EXPECT_EQ(info, expected);
}

TEST_F(PhaseTask, EnforcedCentreReadsNoProfileAndWritesNoParameterFile) {
    // Far from the rings' centre: a measured centre would fail its coherence check.
    ASSERT_EQ(RunOn(scene_, {{"center", "1"}, {"xc", "63.4"}, {"yc", "32.7"}, {"ellipt", "1.02"}}), 0)
        << Errors().ErrorMessage;
    EXPECT_FALSE(BookHas("Detail centers pass"));
    EXPECT_TRUE(BookHas("Center coherence was NOT COMPUTED (as user required): parameters values were used"));
    EXPECT_TRUE(BookHas("Ellipticity (Y/X pixel ratio) was NOT COMPUTED (as user required): parameters values were used"));
    EXPECT_TRUE(BookHas("Center of rings ENFORCED   X=    63.4   Y=    32.7"));
    EXPECT_TRUE(BookHas("Ellipticity ENFORCED (Y/X pixel ratio)= 1.02000"));
    EXPECT_EQ(ParameterFileWrites(), 2);  // the statement's own
    EXPECT_EQ(CurrentParameters().xc, -2000.0f);
}

TEST_F(PhaseTask, CentreChecksRefuseWithTheirLines) {
    // Approximate centre 22 px off: the rings' centre is found, and is too far.
    EXPECT_EQ(RunOn(scene_, {{"xc", "63.4"}, {"yc", "32.7"}}), 1);
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(Errors().ErrorMessage.c_str(),
                          "Coherence of ring center wrong. Computed X=%f  Y=%f", &x, &y), 2)
        << Errors().ErrorMessage;
    EXPECT_NEAR(x, 41.4f, 1.0f);
    EXPECT_NEAR(y, 32.7f, 1.0f);
    EXPECT_EQ(Errors().ErrorFile, "It is more than 20 pixels from approximated values given as hypothesis");
    EXPECT_EQ(Errors().ErrorHint, "Correct approximated values or enforce user values");

    // A ratio 25 % off on the first pass; the second pass's edges give 1.
    ExpectFailure(Statement({{"ellipt", "1.25"}}),
                  {"Coherence of ellipticity (Y/X pixel ratio) wrong. Computed   1.0000",
                   "It is too far from the approximated value given as hypothesis",
                   "Correct approximated values or enforce user values"});
    EXPECT_TRUE(BookHas("Detail centers pass #2 ix1,ix2,iy1,iy2= 40 42 32 34")) << Book();
}

TEST_F(PhaseTask, CentreOnlyTheSecondPassAcceptsIsBookedAsNotComputed) {
    // Rings wider than the image: the phase never departs by a quarter scan inside it.
    scene_.rings.a = 0.0005f;
    ASSERT_EQ(RunOn(scene_, {{"xc", "38"}, {"yc", "30"}, {"ellipt", "1.05"}}), 0) << Errors().ErrorMessage;
    EXPECT_TRUE(BookHas("Detail centers pass #2")) << Book();
    EXPECT_FALSE(BookHas("checked and found to be correct"));
    EXPECT_TRUE(BookHas("Center coherence was NOT COMPUTED (as user required): parameters values were used"));
    EXPECT_TRUE(BookHas("Center of rings ENFORCED   X=    38.0   Y=    30.0"));
    EXPECT_TRUE(BookHas("Ellipticity ENFORCED (Y/X pixel ratio)= 1.05000"));
    EXPECT_EQ(ParameterFileWrites(), 2);
}

TEST_F(PhaseTask, FlatAndNullPixelsAreNotMeasured) {
    scene_.flatPixels = {{10, 5}};
    scene_.nullPixels = {{70, 60}};
    // A block whose 7 x 7 neighbourhood holds no measured phase at its middle.
    for (int y = 16; y <= 24; ++y)
        for (int x = 56; x <= 64; ++x) scene_.flatPixels.emplace_back(x, y);
    ASSERT_EQ(RunOn(scene_, kTrueCentre), 0) << Errors().ErrorMessage;
    EXPECT_TRUE(BookHas("Measured 5037 / 5120 not masked or NULL pixels ( 98.4 %)")) << Book();

    const std::vector<float> rough = ReadImage(F("bru.QN2"));
    const std::vector<float> sums = ReadImage(F("sum.QN2"));
    const std::vector<float> rv = ReadImage(F("rv.QN2"));
    const std::vector<float> parabolic = ReadImage(F("prb.QN2"));
    const std::size_t flat = 5 * kLx + 10, null = 60 * kLx + 70, middle = 20 * kLx + 60;
    EXPECT_EQ(rough[flat], kNullValue);
    EXPECT_EQ(sums[flat], 2400.0f);
    EXPECT_EQ(rv[flat], kNullValue);
    EXPECT_EQ(rough[null], kNullValue);
    EXPECT_EQ(sums[null], kNullValue);  // no channel to sum: not measured
    EXPECT_EQ(rv[null], kNullValue);
    // The parabola alone, near the rings' phase about their true centre.
    EXPECT_LT(test::CyclicDistance(parabolic[middle], scene_.PhaseImage()[middle] + kShift, kLz), 0.05f);
}

// A centre whose pixels are all null has no centre phase: it is booked unmeasured, and
// nothing placed by it moves the map. Where the scan change needs it, the run is refused.
TEST_F(PhaseTask, ACentreOfNullPixelsIsNoCentrePhase) {
    ASSERT_EQ(RunOn(scene_, kTrueCentre), 0) << Errors().ErrorMessage;
    ASSERT_TRUE(BookHas("Phase center =")) << Book();
    const std::vector<float> clean = ReadImage(F("prb.QN2"));
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            if (std::hypot(float(x) - 40.4f, float(y) - 31.7f) <= 2.5f) scene_.nullPixels.emplace_back(x, y);
    ASSERT_EQ(RunOn(scene_, kTrueCentre), 0) << Errors().ErrorMessage;
    EXPECT_FALSE(BookHas("Phase center =")) << Book();
    EXPECT_TRUE(BookHas("Phase center not measured: no usable rough phase within 2 pixels of the center; "
                        "the map is moved by no whole scan"))
        << Book();
    // Far from the centre the law is the same. The clean run brought its centre phase
    // (below 0 once shifted) into the scan by one whole scan; without a centre phase no
    // whole scan moves the map.
    const std::vector<float> prb = ReadImage(F("prb.QN2"));
    for (std::size_t i : {std::size_t(0), std::size_t(kLx + 1), std::size_t(10 * kLx + 70), prb.size() - 1})
        EXPECT_NEAR(prb[i], clean[i] - float(kLz), 0.5f) << i;

    ModifyCurrentParameters([](ParameterSet& s) { s.xlbeta = 6598.95f; });
    WriteCube(F("cal.QN3"), scene_.Cube());
    ExpectFailure(Statement(kTrueCentre),
                  {"Nothing found: no usable rough phase within 2 pixels of the center of the rings",
                   "Center X=41.40 Y=32.70",
                   "The scanning correction needs the center phase: check the center or the nulls there"});
}

// A channel sum beyond the float range is written null and counted; the pixel's flat
// spectrum has no line, and nothing else moves.
TEST_F(PhaseTask, AChannelSumBeyondTheFloatRangeIsACountedNull) {
    std::vector<float> cube = scene_.Cube();
    for (int k = 0; k < kLz; ++k) cube[std::size_t((5 * kLx + 5) * kLz + k)] = 2.0e37f;
    WriteCube(F("cal.QN3"), cube);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::vector<float> sums = ReadImage(F("sum.QN2"));
    EXPECT_EQ(sums[5 * kLx + 5], kNullValue);
    EXPECT_NEAR(sums[5 * kLx + 6], 5057.0f, 0.1f);
    EXPECT_TRUE(BookHas("Non-finite values written as null: 1\n")) << Book();
}

// The ring centre is found on the band sums of eleven spectra: a cube scaled towards the
// float range finds the centre and the rough phases of the cube as it was.
TEST_F(PhaseTask, TheRingCentreAndPhasesDoNotFollowTheCubesScale) {
    const std::vector<float> cube = scene_.Cube();
    float largest = 0.0f;
    for (const float v : cube) largest = std::max(largest, std::fabs(v));
    struct Found {
        ParameterSet set;
        std::vector<float> rough;
        std::string centres;  // the book's lines of the centre's passes
    };
    const auto runScaled = [&](double factor) {
        std::vector<float> scaled(cube);
        for (float& v : scaled) v = static_cast<float>(v * factor);
        WriteCube(F("cal.QN3"), scaled);
        EXPECT_EQ(Run(Statement()), 0) << factor << ": " << Errors().ErrorMessage;
        std::string centres;
        const std::string book = Book();
        for (std::size_t at = book.find("Detail centers"); at != std::string::npos;
             at = book.find("Detail centers", at + 1))
            centres += book.substr(at, book.find('\n', at) - at) + "\n";
        return Found{CurrentParameters(), ReadImage(F("bru.QN2")), centres};
    };
    const Found plain = runScaled(1.0);
    for (const double factor : {1e-30, 3e37 / largest, 3.3e37 / largest}) {
        const Found scaled = runScaled(factor);
        EXPECT_EQ(scaled.centres, plain.centres) << factor;
        EXPECT_NEAR(scaled.set.xc, plain.set.xc, 1e-3f) << factor;
        EXPECT_NEAR(scaled.set.yc, plain.set.yc, 1e-3f) << factor;
        EXPECT_NEAR(scaled.set.ellipt, plain.set.ellipt, 1e-4f) << factor;
        ASSERT_EQ(scaled.rough.size(), plain.rough.size());
        for (std::size_t i = 0; i < plain.rough.size(); ++i)
            ASSERT_LT(test::CyclicDistance(scaled.rough[i], plain.rough[i], kLz), 1e-3f) << factor << " at " << i;
    }
}

TEST_F(PhaseTask, MaskChangesOnlyTheCounts) {
    ASSERT_EQ(RunOn(scene_), 0);
    const std::vector<float> unmasked = ReadImage(F("prb.QN2"));
    ASSERT_EQ(Run(Statement({{"maske_x1", "1"}, {"maske_y1", "1"}, {"maske_x2", "80"}, {"maske_y2", "64"}})), 0);
    EXPECT_TRUE(BookHas("Measured 0 / 0 not masked or NULL pixels (  0.0 %)")) << Book();
    EXPECT_EQ(ReadImage(F("prb.QN2")), unmasked);
    // An active mask without "include nulls" judges each pixel by its own channel sum:
    // the left half is counted, and a value range the sums (5057) lie outside counts none.
    ASSERT_EQ(Run(Statement({{"maski_x2", "40"}})), 0);
    EXPECT_TRUE(BookHas("Measured 2560 / 2560 not masked or NULL pixels (100.0 %)")) << Book();
    ASSERT_EQ(Run(Statement({{"maski_x2", "40"}, {"maskv_v1", "6000"}})), 0);
    EXPECT_TRUE(BookHas("Measured 0 / 0 not masked or NULL pixels (  0.0 %)")) << Book();
    EXPECT_EQ(ReadImage(F("prb.QN2")), unmasked);
}

TEST_F(PhaseTask, ParabolaTakesEachBinsOwnRadius) {
    // An inner radius and a narrow sector leave empty bins before the measured ones; the
    // pixels without a measured neighbour show the parabola at their own radius.
    for (int y = 16; y <= 24; ++y)
        for (int x = 56; x <= 64; ++x) scene_.flatPixels.emplace_back(x, y);
    std::map<std::string, std::string> keys = kTrueCentre;
    keys.insert({{"minradius", "10"}, {"minangle", "220"}, {"maxangle", "223"}});
    ASSERT_EQ(RunOn(scene_, keys), 0) << Errors().ErrorMessage;
    const std::size_t middle = 20 * kLx + 60;
    EXPECT_LT(test::CyclicDistance(ReadImage(F("prb.QN2"))[middle], scene_.PhaseImage()[middle] + kShift, kLz),
              0.15f);
}

TEST_F(PhaseTask, CentreOutsideTheImageStaysInsideTheRows) {
    for (const char* xc : {"200", "-50"}) {
        EXPECT_EQ(RunOn(scene_, {{"center", "1"}, {"xc", xc}}), 0) << xc << ": " << Errors().ErrorMessage;
        EXPECT_TRUE(BookHas("Correct end")) << xc;
    }
}

// The calibration order at 2^31 - 1 is the largest the int arithmetic holds: it runs, with
// the order the statement gives, every digit kept (a float would make 2147483646 2^31).
TEST_F(PhaseTask, TakesEveryDigitOfTheOrderUpToTheLargestInt) {
    for (const char* order : {"2147483647", "2147483646"}) {
        ASSERT_EQ(RunOn(scene_, {{"p_pf", order}, {"lmbd_cal", "6562.78"}}), 0) << order << "\n"
                                                                                << Errors().ErrorMessage;
        EXPECT_NE(Info().find(std::string("-> Perot Fabry interference order : ") + order + " at"), std::string::npos)
            << Info();
    }
}

TEST_F(PhaseTask, RefusesWhatGivesNoPhaseLaw) {
    WriteCube(F("cal.QN3"), scene_.Cube());
    struct Case {
        std::map<std::string, std::string> keys;
        TaskErrorLines lines;
    };
    const Case cases[] = {
        {{{"minradius", "200"}, {"maxradius", "300"}},
         {"No pixel between the minimum and maximum radius", "Radius between   200.00 and   300.00 pixels",
          "Correct the radius range or the center of the rings"}},
        {{{"minangle", "10"}, {"maxangle", "10"}},
         {"Too few radius bins with a measured phase for the parabolic phase",
          "0 of 53 bins between 0.00 and 51.22 pixels",
          "Widen the radius range or the sector, or check the calibration cube"}},
        {{{"xc", "200"}},
         {"No measurable line at the approximated center of the rings", "X=   200.0  Y=    33.0",
          "Correct approximated values or enforce user values"}},
        {{{"xc", "0"}},
         {"Center of rings not found: a ring edge is outside the image", "ix1,ix2,iy1,iy2= 0 1 32 34",
          "Correct approximated values or enforce user values"}},
        {{{"algorithm", "3"}},
         {"Invalid peak measurement algorithm", "algorithm=3", "Use 1 (slope change) or 2 (fixed levels)"}},
        {{{"lmbd_cal", "0"}},
         {"Invalid calibration line wavelength", "lmbd_cal=0.000000", "Give the wavelength of the calibration line"}},
        // An order whose calibration order p_pf x xlp / lmbd_cal is beyond the int range,
        // every digit of p_pf kept; at exactly 2^31 (xlp is twice lmbd_cal) as well.
        {{{"p_pf", "2147483000"}, {"lmbd_cal", "6540"}},
         {"Invalid interference order: the calibration line's order is too large",
          "p_pf=2147483000  xlp=6562.780  lmbd_cal=6540.000  order=2154963000",
          "p_pf x xlp / lmbd_cal must stay below 2147483648"}},
        {{{"p_pf", "1073741824"}, {"lmbd_cal", "3281.39"}},
         {"Invalid interference order: the calibration line's order is too large",
          "p_pf=1073741824  xlp=6562.780  lmbd_cal=3281.390  order=2147483648",
          "p_pf x xlp / lmbd_cal must stay below 2147483648"}},
        // An order beyond the int range is refused as spelled, never run as its limit.
        {{{"p_pf", "3e9"}},
         {"Illegal value of the parameter \"p_pf\"", "p_pf=3e9", "\"p_pf\" must lie between 1 and 2147483647"}},
        {{{"p_pf", "2.2e9"}},
         {"Illegal value of the parameter \"p_pf\"", "p_pf=2.2e9", "\"p_pf\" must lie between 1 and 2147483647"}},
        {{{"fin", F("none.QN3")}},
         {"Error opening the input data file", F("none.QN3"),
          "Is the directory name or file name correct or file already open ?"}},
        {{{"ph_bru", ""}},
         {"Error creating the PHAS_BRU output data file", "", "Is file name locked by another user or disk full ?"}},
    };
    for (const Case& c : cases) ExpectFailure(Statement(c.keys), c.lines);
    // Refused before anything was made.
    for (const char* name : {"bru.QN2", "prb.QN2", "rv.QN2", "sum.QN2"}) EXPECT_FALSE(std::filesystem::exists(F(name)));
}

}  // namespace
}  // namespace qnw
