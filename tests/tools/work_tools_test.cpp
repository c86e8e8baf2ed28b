/*
 * Checks the calculation behind several work dialogs: synthetic profile cubes, rotation velocity
 * maps, the contrast of a rotation curve between radius bands, and the correction of column gains
 * in an image. Each routine takes the typed fields as text, reads and writes files in a temporary
 * directory, and returns a refusal of up to three lines when something is wrong. The fixture holds
 * the image dimensions and wavelengths in one ParameterSet that tests adjust before calling a
 * routine, so the sizes in it must match the files written. Results are checked by reading the
 * output files back.
 */
#include "tools/work_tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numerics.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Shared ground for the file-based tests: a small cube size, a temporary directory that belongs to
// each test, and helpers to run BuildProfiles and pick spectra out of its output.
class WorkToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three different dimensions make a mix-up of axes visible. With xil = 8 spread over 8
        // channels, one channel is one unit wide.
        set_.lx = 3, set_.ly = 2, set_.lz = 8;
        set_.xlneb = 6562.78f, set_.xl1 = 6562.78f, set_.xil = 8.0f, set_.corrv = 100.0f;
        set_.workingDirectory = dir_.path().string();
    }
    std::string File(const char* name) const { return dir_.file(name); }
    // The first n values of a data file, in file order (a cube spectrum after spectrum).
    std::vector<float> Values(const std::string& path, std::size_t n) const {
        const std::string bytes = test::ReadAll(path);
        std::vector<float> v(n);
        // A file shorter than n values leaves the vector at zeros instead of reading past its end,
        // so a truncated output fails the comparisons that follow.
        if (bytes.size() >= n * sizeof(float)) std::memcpy(v.data(), bytes.data(), n * sizeof(float));
        return v;
    }
    std::vector<float> Spectrum(const std::vector<float>& cube, int x, int y) const {
        // A spectrum is a contiguous run of lz values, and pixels follow each other along x and
        // then y. In the 3 x 2 x 8 cube, pixel (1, 1) starts at (1 * 3 + 1) * 8 = 32.
        const auto at = cube.begin() + (y * set_.lx + x) * set_.lz;
        return {at, at + set_.lz};
    }
    static int Peak(const std::vector<float>& s) {
        // Gives a channel counted from 0; on equal maxima the lowest one wins.
        return static_cast<int>(std::max_element(s.begin(), s.end()) - s.begin());
    }
    std::vector<float> Profiles(const ProfileFields& f, const std::string& input = "",
                                RandomDraw random = [](int) { return 0; }) {
        const MaybeRefusal r = BuildProfiles(f, input, File("out.QN3"), set_, random);
        // The streamed text is evaluated just when the check fails, which is when r holds a
        // refusal, so reading line1 through it is valid there. Other tests in this file rely on
        // the same behaviour.
        EXPECT_FALSE(r) << r->line1 << " / " << r->line2;
        return Values(File("out.QN3"), static_cast<std::size_t>(set_.lx * set_.ly * set_.lz));
    }
    static ProfileFields Constant(const char* channel, const char* stackz = "1") {
        // The baseline is a noiseless profile of height 100 and width 2, the same for the whole
        // image and unstacked. Tests change one field of it at a time.
        ProfileFields f;
        f.mode = ReferenceMode::kConstant;
        f.channel = channel, f.width = "2", f.height = "100", f.noisy = false, f.stackz = stackz;
        return f;
    }
    test::TempDir dir_;
    ParameterSet set_;
};

TEST_F(WorkToolsTest, ConstantChannelPeaksWrapCyclically) {
    struct Case {
        const char* channel;
        int peak;
    };
    // Typed channels count from 1 and wrap over the 8 channels of the cube. "9" gives (9 - 1) mod
    // 8 = 0, the same as "1", and "-1" gives -2 mod 8 = 6.
    for (const Case& t : {Case{"1", 0}, Case{"9", 0}, Case{"3", 2}, Case{"-1", 6}}) {
        const std::vector<float> cube = Profiles(Constant(t.channel));
        for (int y = 0; y < set_.ly; ++y)
            for (int x = 0; x < set_.lx; ++x) EXPECT_EQ(Peak(Spectrum(cube, x, y)), t.peak) << t.channel;
    }
    const std::vector<float> s = Spectrum(Profiles(Constant("1")), 1, 1);
    // The peak stays below the typed height because each channel is an average over its width, not
    // the value at its centre.
    EXPECT_GT(s[0], 90.0f);
    EXPECT_LE(s[0], 100.0f);
    EXPECT_NEAR(s[7], s[1], 1e-4);  // the left wing on the last channel
    EXPECT_NEAR(s[6], s[2], 1e-4);
}

// Each channel: the mean over j = -4 .. 4 of height G(d) / G(0), d the cyclic distance
// from k + j/9 to the centre, evaluated here term by term.
TEST_F(WorkToolsTest, ProfilesFollowTheSampledCyclicGaussian) {
    struct Case {
        int lz;
        const char *channel, *width;
    };
    // The rows cover a centre just before the wrap (8.97), a profile much narrower than a channel
    // (0.3), one much wider than the whole cube (40), an odd number of channels and a cube with a
    // single one.
    for (const Case& t : {Case{8, "1", "2"}, Case{8, "8.97", "2"}, Case{7, "4.5", "0.3"}, Case{48, "30.2", "3"},
                          Case{5, "2.01", "40"}, Case{1, "1", "1"}}) {
        set_.lz = t.lz;
        ProfileFields f = Constant(t.channel);
        f.width = t.width;
        const std::vector<float> s = Spectrum(Profiles(f), 2, 1);
        // Turns the typed channel into a centre counted from 0 and wrapped into the cube: 8.97
        // with 8 channels gives 15.97 mod 8 = 7.97. Adding lz first keeps the value positive,
        // since fmod keeps the sign of its first argument.
        const float c = std::fmod(std::stof(t.channel) - 1.0f + t.lz, static_cast<float>(t.lz));
        const float w = std::stof(t.width);
        for (int k = 0; k < t.lz; ++k) {
            double sum = 0;
            for (int j = -4; j <= 4; ++j) {
                // The nine samples lie at -4/9 to 4/9 of a channel around its middle. The distance
                // is then folded so that it never exceeds half the cube: from channel 0 to a
                // centre at 7.97 it is 7.97, which becomes |7.97 - 8| = 0.03.
                float d = std::fabs(static_cast<float>(k) + j / 9.0f - c);
                while (d > t.lz / 2.0f) d = std::fabs(d - static_cast<float>(t.lz));
                // Dividing by the value at the centre makes the typed height the peak of the
                // curve, whatever scale GaussProfile uses.
                sum += 100.0 * GaussProfile(d, 0.0f, w) / GaussProfile(0.0f, 0.0f, w);
            }
            // The reference rounds d to a float: a few millionths of the height apart.
            EXPECT_NEAR(s[static_cast<std::size_t>(k)], sum / 9.0, 5e-4) << t.lz << " " << t.channel << " " << k;
        }
    }
}

// With 7 channels and blocks of 2, the blocks are channels 0-1, 2-3, 4-5 and a last one with
// channel 6 alone, which keeps its unstacked value. Stacking replaces both channels of a block
// with their mean and does not shorten the spectrum.
TEST_F(WorkToolsTest, StackingAveragesBlocksAndTheLastBlockHoldsWhatRemains) {
    set_.lz = 7;
    const std::vector<float> one = Spectrum(Profiles(Constant("2.3", "1")), 0, 0);
    const std::vector<float> two = Spectrum(Profiles(Constant("2.3", "2")), 0, 0);
    // A stack of 0 is accepted and means the same as 1, no averaging.
    EXPECT_EQ(Spectrum(Profiles(Constant("2.3", "0")), 0, 0), one);
    for (int k = 0; k + 1 < 7; k += 2) {
        EXPECT_FLOAT_EQ(two[k], two[k + 1]) << k;
        EXPECT_NEAR(two[k], (one[k] + one[k + 1]) / 2, 1e-4) << k;
    }
    EXPECT_FLOAT_EQ(two[6], one[6]);
}

TEST_F(WorkToolsTest, VelocityMapCentresNullsAndNoise) {
    set_.clight = 299705.0f;
    // The velocity span of the whole cube: 8 * 299705 / 6562.78 is about 365.3 km/s, so one of the
    // 8 channels is about 45.7. A velocity equal to corrv falls on channel 0, as xlneb and xl1 are
    // equal in the fixture.
    const float xikms = set_.xil * set_.clight / set_.xlneb;
    const float corrv = set_.corrv;
    // Values are listed row by row, so the null stands at pixel (2, 0) and the velocity three
    // channels up at (0, 1).
    test::WriteImageFile(File("v.QN2"), 3, 2,
                         {corrv, corrv + xikms / 8.0f, -3.1e38f, corrv + 3.0f * xikms / 8.0f, corrv, corrv});
    ProfileFields f = Constant("");
    f.mode = ReferenceMode::kVelocities;
    const std::vector<float> cube = Profiles(f, File("v.QN2"));
    EXPECT_EQ(Peak(Spectrum(cube, 0, 0)), 0);
    EXPECT_EQ(Peak(Spectrum(cube, 1, 0)), 1);
    EXPECT_EQ(Peak(Spectrum(cube, 0, 1)), 3);
    // A pixel without a velocity has no profile: its whole spectrum is written as the null value.
    for (float v : Spectrum(cube, 2, 0)) EXPECT_EQ(v, -3.1e38f);

    // The noise: 2 (0.0001 random(10000) / (S/N / sqrt(zs))) height on every channel.
    f.noisy = true, f.sn = "5";
    int draws = 0;
    // A fixed draw of 5000 makes the noise predictable: 2 * (0.0001 * 5000 / 5) * 100 = 20 on each
    // channel. The range passed to the callback is checked as well, because the formula depends on
    // it.
    const std::vector<float> noisy = Profiles(f, File("v.QN2"), [&](int n) {
        EXPECT_EQ(n, 10000);
        ++draws;
        return 5000;
    });
    EXPECT_EQ(draws, 5 * 8);  // not for the null pixel
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(noisy[k] - cube[k], 20.0f, 1e-3) << k;
    // In this mode the image holds channels directly, counted from 0 unlike the typed constant:
    // the value 4 at pixel (1, 1) peaks on channel 4.
    f.mode = ReferenceMode::kChannels;
    test::WriteImageFile(File("c.QN2"), 3, 2, {0, 1, 2, 3, 4, 5.5f});
    f.noisy = false;
    const std::vector<float> channels = Profiles(f, File("c.QN2"));
    const std::vector<float> half = Spectrum(channels, 2, 1);  // centred on 5.5
    // A centre of 5.5 is equally far from channels 5 and 6, so both must have the same value.
    EXPECT_NEAR(half[5], half[6], 1e-4);
    EXPECT_GT(half[5], half[4]);
    EXPECT_EQ(Peak(Spectrum(channels, 1, 1)), 4);
}

TEST_F(WorkToolsTest, ProfileRefusals) {
    test::WriteCubeFile(File("cube.QN3"), 3, 2, 8, std::vector<float>(48, 1.0f));
    // The output file exists beforehand with known content, so the check after the loop can tell
    // whether a refused run opened or truncated it.
    test::WriteAll(File("out.QN3"), "older");
    struct Case {
        ProfileFields f;
        std::string input;
        DialogRefusal refusal;
    };
    // Starts from fields that are accepted and applies one change, so the refusal expected in a
    // row can come from that change alone.
    auto with = [](auto change) {
        ProfileFields f = Constant("1");
        change(f);
        return f;
    };
    // Unreadable numbers share one title and name the field on the second line. Problems with the
    // reference image put its path there instead, and a cube is told apart from a file that cannot
    // be opened.
    const Case cases[] = {
        {with([](ProfileFields& f) { f.channel = "x"; }), "", {"Error reading parameters", "Illegal reference channel", ""}},
        {with([](ProfileFields& f) { f.width = "0"; }), "", {"Error reading parameters", "Illegal width value", ""}},
        {with([](ProfileFields& f) { f.height = ""; }), "", {"Error reading parameters", "Illegal height value", ""}},
        {with([](ProfileFields& f) { f.noisy = true, f.sn = "?"; }), "", {"Error reading parameters", "Illegal S/N value", ""}},
        {with([](ProfileFields& f) { f.stackz = "z"; }), "", {"Error reading parameters", "Illegal z stack value", ""}},
        {with([](ProfileFields& f) { f.mode = ReferenceMode::kChannels; }), File("none.QN2"),
         {"Error opening the 2D input reference file", File("none.QN2"), "File used by another application ?"}},
        {with([](ProfileFields& f) { f.mode = ReferenceMode::kChannels; }), File("cube.QN3"),
         {"Error : the 2D input reference file is not 2D !", File("cube.QN3"), ""}},
    };
    for (const Case& t : cases) {
        const MaybeRefusal r = BuildProfiles(t.f, t.input, File("out.QN3"), set_, [](int) { return 0; });
        // Must be fatal, as the next line dereferences the refusal.
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, t.refusal);
    }
    EXPECT_EQ(test::ReadAll(File("out.QN3")), "older");
    // The S/N is not read without noise.
    EXPECT_FALSE(BuildProfiles(with([](ProfileFields& f) { f.sn = "?"; }), "", File("out.QN3"), set_,
                               [](int) { return 0; }));
}

// On the axes the radius stays 10 and the angle keeps its direction, even at an inclination of 60
// degrees (cosine 0.5). The rows with -pi/2 and 2 pi check that angles come back within 0 to 2 pi,
// the upper end excluded.
TEST(WorkToolsPolar, DeprojectPolarOnTheAxes) {
    const float pi = 3.1415926535f, cosI = 0.5f;
    struct Case {
        float t, rp, tp;
    };
    for (const Case& c : {Case{0, 10, 0}, Case{pi, 10, pi}, Case{pi / 2, 10, pi / 2},
                          Case{-pi / 2, 10, 3 * pi / 2}, Case{2 * pi, 10, 0}}) {
        float rp = 0, tp = 0;
        DeprojectPolar(10.0f, c.t, cosI, rp, tp);
        EXPECT_NEAR(rp, c.rp, 1e-3) << c.t;
        // Angles are compared through their cosines so that a result just under 2 pi counts as
        // equal to 0 instead of a full turn away.
        EXPECT_NEAR(std::cos(tp), std::cos(c.tp), 1e-5) << c.t;
        EXPECT_GE(tp, 0.0f);
        EXPECT_LT(tp, 2 * pi);
    }
    // Face-on, the disc plane is the sky plane.
    float rp = 0, tp = 0;
    // With a cosine of 1 there is nothing to stretch, so an angle away from the axes must come
    // back unchanged too.
    DeprojectPolar(4.0f, 2.5f, 1.0f, rp, tp);
    EXPECT_NEAR(tp, 2.5f, 1e-5);
    EXPECT_NEAR(rp, 4.0f, 1e-4);
}

// Each row places the centre so that one chosen pixel falls on a known axis of the disc, and
// compares that pixel with systemic velocity + V(r) * sin(inclination) * cos(angle from the major
// axis).
TEST_F(WorkToolsTest, RotationMapOfAFlatCurve) {
    set_.lx = 5, set_.ly = 5;
    struct Case {
        const char *xc, *yc, *ma, *incli;
        std::vector<std::string> a;
        int x, y;
        float v;
    };
    // Pixels count from 0. In the first row pixel (2, 1) lies at (-1, -1.732) from the centre, a
    // distance of 2 along the major axis at 30 degrees, giving 1000 + 200 * sin 60 = 1173.2; the
    // second row mirrors it to 826.8. The third is at right angles, where the cosine is 0. In the
    // last row r = 3, so V = 200 + 10 * 3 + 1 * 9 = 239.
    const Case cases[] = {
        {"3", "2.7320508", "30", "60", {"200"}, 2, 1, 1173.2f},                // on the major axis
        {"1", "-0.7320508", "30", "60", {"200"}, 2, 1, 826.8f},                // its other half
        {"3.7320508", "0", "30", "60", {"200"}, 2, 1, 1000.0f},                // the minor axis
        {"2", "2", "0", "0", {"200", "5"}, 4, 1, 1000.0f},                    // face-on
        {"2", "4", "0", "60", {"200", "10", "1"}, 2, 1, 1000.0f + 239.0f * 0.8660254f},  // a0 + a1 r + a2 r^2
    };
    for (const Case& t : cases) {
        const MaybeRefusal r = BuildRotationMap({t.xc, t.yc, t.ma, t.incli, "1000", t.a}, File("rot.QN2"), set_);
        ASSERT_FALSE(r) << r->line1;
        const std::vector<float> map = Values(File("rot.QN2"), 25);
        EXPECT_NEAR(map[static_cast<std::size_t>(t.y * 5 + t.x)], t.v, 0.1) << t.xc << " " << t.yc;
        // A face-on disc has no motion along the line of sight, so the whole map must be flat and
        // not just the chosen pixel.
        if (std::string(t.incli) == "0") {
            for (float v : map) EXPECT_NEAR(v, 1000.0f, 1e-3);
        }
    }
    // The message numbers the coefficients from 0: "q" is the second in the list and is reported
    // as a(1).
    const MaybeRefusal bad = BuildRotationMap({"2", "2", "0", "30", "1000", {"1", "q"}}, File("rot.QN2"), set_);
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, (DialogRefusal{"Error reading parameters", "Illegal a(1) value !", ""}));
    const MaybeRefusal incli = BuildRotationMap({"2", "2", "0", "i", "1000", {}}, File("rot.QN2"), set_);
    EXPECT_EQ(incli->line2, "Illegal incli");
}

// A blank field means degree 0, and 9 is the highest degree accepted.
TEST(WorkToolsPolar, PolyDegreeEdit) {
    struct Case {
        const char* text;
        bool ok;
        int degree;
    };
    for (const Case& c : {Case{"", true, 0}, Case{"3", true, 3}, Case{"9", true, 9}, Case{"10", false, 7},
                          Case{"-1", false, 7}, Case{"two", false, 7}}) {
        // 7 is not the result of any accepted row, so finding it after a refusal shows that the
        // previous degree was kept.
        int degree = 7;
        EXPECT_EQ(ReadPolyDegree(c.text, degree), c.ok) << c.text;
        EXPECT_EQ(degree, c.degree) << c.text;
    }
}

TEST_F(WorkToolsTest, ContrastOfBandsWithOutliersAndEmptySets) {
    // Row 1: bands [8,12] [15,18] [20,24]; an outlier at r 16 is dropped in the second pass.
    std::string table = "Rotation curve\n i   r   dr   V   Weight\n";
    // Columns are a number, the radius, its error, the velocity and the weight. The velocity of
    // 300 at r 16.5 is the outlier: with it the bump has mean 184 and sigma 65.8, and it lies 1.76
    // sigma away while the other four are within 0.7. The record at r 30 is outside the three
    // bands of row 1.
    const char* const records[] = {"1 8 0 100 1",   "2 12 0 110 1",  "3 15 0 150 1", "4 16 0 160 1",
                                   "5 17 0 170 1",  "6 16.5 0 300 1", "7 18 0 140 1", "8 20 0 90 1",
                                   "9 23 0 100 1",  "10 30 0 500 1"};
    for (const char* r : records) table += std::string(r) + "\n";
    test::WriteAll(File("rc.txt"), table);
    const std::string results = File("contraste.txt");
    ContrastLimits limits = DefaultContrastLimits();
    const ContrastOutcome o = MeasureContrast(limits, File("rc.txt"), results);
    ASSERT_FALSE(o.refusal);
    // Second pass, bump set {150 160 170 140}: mean 155, sigma 12.91; sides 105 and 95.
    EXPECT_EQ(o.labels[0],
              "#1 (nb1,V1,s1)= 2 105.0 / 7.1     (nb2,V2,s2)= 4 155.0 / 12.9     (nb3,V3,s3)= 2 95.0 / 7.1     "
              "Contraste= 4.260");
    // Row 2 sees the record at r 30 alone in its bump: no spread, not measured.
    EXPECT_EQ(o.labels[1],
              "#2 (nb1,V1,s1)= 0 0.0 / 0.0     (nb2,V2,s2)= 1 500.0 / 0.0     (nb3,V3,s3)= 0 0.0 / 0.0     "
              "Contraste= not measured");
    // The label of row 3 has its own punctuation before V1, which is matched as it stands.
    EXPECT_EQ(o.labels[2].substr(0, 18), "#3 (,nb1V1,s1)= 0 ");
    // The file repeats the figures of the labels with two decimals. Each run writes a blank line
    // and the input path, then one line per row, also for rows that could not be measured.
    const std::string expected =
        "\nInput file= " + File("rc.txt") +
        "\nn1=   2  m1=105.00  s1=7.07    n2=   4  m2=155.00  s2=12.91    n3=   2  m3=95.00  s3=7.07   "
        "contraste=4.260\n"
        "n1=   0  m1=0.00  s1=0.00    n2=   1  m2=500.00  s2=0.00    n3=   0  m3=0.00  s3=0.00   "
        "contraste=not measured\n"
        "n1=   0  m1=0.00  s1=0.00    n2=   0  m2=0.00  s2=0.00    n3=   0  m3=0.00  s3=0.00   "
        "contraste=not measured\n";
    EXPECT_EQ(test::ReadAll(results), expected);
    // A second run with the same input must add a whole block after the first and leave the
    // earlier results in place.
    ASSERT_FALSE(MeasureContrast(limits, File("rc.txt"), results).refusal);
    EXPECT_EQ(test::ReadAll(results), expected + expected);  // appended to
}

TEST_F(WorkToolsTest, ContrastRefusalsAppendNothing) {
    // The header is recognised by its weight column: "w" is not enough, while the spelling
    // "WHEIGHT" in the next file is accepted.
    test::WriteAll(File("noweight.txt"), "i r dr V w\n1 10 0 100 1\n");
    test::WriteAll(File("wheight.txt"), "i r dr V WHEIGHT\n");
    ContrastLimits bad = DefaultContrastLimits();
    // The limits form one flat list across the rows, and its element 9 is the one reported as r2d.
    bad[9] = "x";
    struct Case {
        ContrastLimits limits;
        std::string input;
        DialogRefusal refusal;
    };
    const Case cases[] = {
        {bad, File("wheight.txt"), {"Error reading parameters", "Illegal r2d", ""}},
        {DefaultContrastLimits(), File("noweight.txt"), {"Input file error :", "Pb header TXT", ""}},
        {DefaultContrastLimits(), File("none.txt"), {"Input file error :", "Impossible to open the TXT file...", ""}},
    };
    for (const Case& t : cases) {
        const ContrastOutcome o = MeasureContrast(t.limits, t.input, File("contraste.txt"));
        ASSERT_TRUE(o.refusal);
        EXPECT_EQ(*o.refusal, t.refusal);
    }
    // Checked before the accepted run below, which does create the file. A refusal must come
    // before the results file is opened for appending.
    EXPECT_FALSE(std::filesystem::exists(File("contraste.txt")));
    // A table with a valid header and no records is not refused; it just has empty bands.
    EXPECT_FALSE(MeasureContrast(DefaultContrastLimits(), File("wheight.txt"), File("contraste.txt")).refusal);
}

TEST_F(WorkToolsTest, ContrastBandsHoldAnyNumberOfValues) {
    std::string table = "weight\n";
    // All 1500 records lie at radius 10, inside the first band of row 1, with velocities
    // alternating between 100 and 101. The count in the label shows whether any were lost to a
    // fixed capacity.
    for (int i = 0; i < 1500; ++i) table += std::to_string(i) + " 10 0 " + std::to_string(100 + i % 2) + " 1\n";
    test::WriteAll(File("big.txt"), table);
    const ContrastOutcome o = MeasureContrast(DefaultContrastLimits(), File("big.txt"), File("contraste.txt"));
    EXPECT_EQ(o.labels[0].substr(0, 24), "#1 (nb1,V1,s1)= 1500 100");
}

// The records end at the first that does not read by its value: a ring number that is not
// whole, a value spelled "nan" or beyond the float range. No label shows "nan" or "inf".
TEST_F(WorkToolsTest, ContrastRecordsEndAtTheFirstNumberThatDoesNotRead) {
    // Two good records come before the bad one and another after it. A count of 2 therefore means
    // that reading stopped there; skipping the bad record would give 3.
    const std::string good = "1 10 0 100 1\n2 10 0 100 1\n";
    for (const char* bad : {"3 10 0 nan 1\n", "3 10 0 1e39 1\n", "3.5 10 0 100 1\n", "3 inf 0 100 1\n"}) {
        test::WriteAll(File("t.txt"), "weight\n" + good + bad + "4 10 0 100 1\n");
        const ContrastOutcome o = MeasureContrast(DefaultContrastLimits(), File("t.txt"), File("contraste.txt"));
        ASSERT_FALSE(o.refusal) << bad;
        EXPECT_EQ(o.labels[0].substr(0, 21), "#1 (nb1,V1,s1)= 2 100") << bad;
        // All rows are looked at, as the empty bands of the other rows and the zero spread of two
        // equal velocities are where a division by zero would show.
        for (const std::string& label : o.labels) {
            EXPECT_EQ(label.find("nan"), std::string::npos) << bad << label;
            EXPECT_EQ(label.find("inf"), std::string::npos) << bad << label;
        }
    }
}

// Adds an image of 12 columns and 10 rows to the fixture. Twelve is not a multiple of 8, so the
// second block of columns is a short one with 4.
class OddEvenTest : public WorkToolsTest {
protected:
    void SetUp() override {
        // The base version runs first because it sets lx and ly to the cube size, which would
        // otherwise replace the values given here.
        WorkToolsTest::SetUp();
        set_.lx = 12, set_.ly = 10;
    }
    // A flat image of `level` times the column gains, with two extreme rows of another
    // pattern that the ranking leaves out.
    void WriteImage(const std::vector<float>& gains, float level) {
        std::vector<float> v;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                // The gains repeat every 8 columns, so columns 8 to 11 take the first four again.
                float g = gains[static_cast<std::size_t>(x % 8)] * level;
                // At level 100 with gains that sum to 8 in a block of 8, an ordinary row sums to
                // 1200. This row sums to 6 and the last one to 27200, so they rank at the two ends
                // whatever the order of the rest.
                if (y == 0) g = x % 2 ? 1.0f : 0.0f;    // the lowest sums
                if (y == 9) g = x % 3 ? 900.0f : 5000.0f;  // the highest
                v.push_back(g);
            }
        test::WriteImageFile(File("in.QN2"), 12, 10, v);
    }
    std::vector<std::string> PairLines() const {
        std::vector<std::string> lines;
        const std::string text = test::ReadAll(File("pair.txt"));
        // Splits on newlines; text after the last newline would be dropped, so a line counts just
        // when it is terminated.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
};

TEST_F(OddEvenTest, ColumnGainsAreMeasuredOnTheMiddleRanksAndDivided) {
    // The first eight gains average 1, and so do the first four. Gains are measured relative to
    // the mean of their block, so the ones put in come back unchanged in both blocks.
    WriteImage({1.2f, 0.8f, 1, 1, 1.1f, 0.9f, 1, 1}, 100.0f);
    const MaybeRefusal r = MeasureOddEvenColumns(File("in.QN2"), File("out.QN2"), File("pair.txt"), set_);
    ASSERT_FALSE(r) << r->line1;
    // The last block holds the 4 columns that remain.
    EXPECT_EQ(PairLines(), (std::vector<std::string>{
                               "i, mod8= 0 1.200 0.800 1.000 1.000 1.100 0.900 1.000 1.000",
                               "i, mod8= 8 1.200 0.800 1.000 1.000"}));
    const std::vector<float> out = Values(File("out.QN2"), 120);
    // Rows 0 and 9 are left out because they carry another pattern, which dividing by these gains
    // does not flatten.
    for (int y = 1; y < 9; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_NEAR(out[static_cast<std::size_t>(y * 12 + x)], 100.0f, 1e-3) << x << "," << y;
}

// Rows in a shuffled order of their sums: the pattern comes from the ranks 3 to 6 alone
// (rows 9, 0, 7 and 3), the other rows carrying another one.
TEST_F(OddEvenTest, OnlyTheMiddleRanksOfTheSortedRowsMakeThePattern) {
    set_.lx = 8;
    // Both patterns sum to 8, so a row sums to 80 times its level and the ranking follows the
    // levels alone. Counted from 0, ranks 3 to 6 are levels 4 to 7, which are rows 9, 0, 7 and 3.
    const float gains[8] = {1.2f, 0.8f, 1, 1, 1.1f, 0.9f, 1, 1}, other[8] = {2, 0, 1, 1, 1, 0.5f, 1.5f, 1};
    const int level[10] = {5, 9, 1, 7, 3, 8, 2, 6, 10, 4};
    std::vector<float> v;
    for (int y = 0; y < 10; ++y) {
        const bool middle = y == 9 || y == 0 || y == 7 || y == 3;
        for (int x = 0; x < 8; ++x) v.push_back(10.0f * static_cast<float>(level[y]) * (middle ? gains[x] : other[x]));
    }
    test::WriteImageFile(File("in.QN2"), 8, 10, v);
    ASSERT_FALSE(MeasureOddEvenColumns(File("in.QN2"), File("out.QN2"), File("pair.txt"), set_));
    EXPECT_EQ(PairLines(), (std::vector<std::string>{"i, mod8= 0 1.200 0.800 1.000 1.000 1.100 0.900 1.000 1.000"}));
}

// A null pixel is unmeasured, neither a sum of -3.1E+38 nor a faint pixel: its row ranks
// and its column weighs as in the image without it; a column with no usable value in the
// middle ranks has no gain, is written as it is and takes no part in the block's mean.
TEST_F(OddEvenTest, ANullTakesNoPartInTheRanksNorTheGains) {
    const std::vector<float> gains = {1.2f, 0.8f, 1, 1, 1.1f, 0.9f, 1, 1};
    WriteImage(gains, 100.0f);
    std::vector<float> image = Values(File("in.QN2"), 120);
    // One null in an ordinary row. Taken as a number it would drag that row's sum to the bottom of
    // the ranking and ruin the gain of column 3.
    image[5 * 12 + 3] = -3.1e38f;
    test::WriteImageFile(File("in.QN2"), 12, 10, image);
    ASSERT_FALSE(MeasureOddEvenColumns(File("in.QN2"), File("out.QN2"), File("pair.txt"), set_));
    EXPECT_EQ(PairLines(), (std::vector<std::string>{
                               "i, mod8= 0 1.200 0.800 1.000 1.000 1.100 0.900 1.000 1.000",
                               "i, mod8= 8 1.200 0.800 1.000 1.000"}));
    std::vector<float> out = Values(File("out.QN2"), 120);
    // The null is written back as a null and not divided by the gain, while its neighbour is
    // corrected as usual.
    EXPECT_EQ(out[5 * 12 + 3], -3.1e38f);
    EXPECT_NEAR(out[5 * 12 + 4], 100.0f, 1e-3);

    // Column 9 has no value left in any row. The second block then has the mean (1.2 + 1 + 1) / 3
    // = 1.0667, and column 8 gets 1.2 / 1.0667 = 1.125.
    for (int y = 0; y < 10; ++y) image[static_cast<std::size_t>(y * 12 + 9)] = -3.1e38f;
    test::WriteImageFile(File("in.QN2"), 12, 10, image);
    ASSERT_FALSE(MeasureOddEvenColumns(File("in.QN2"), File("out.QN2"), File("pair.txt"), set_));
    EXPECT_EQ(PairLines()[1], "i, mod8= 8 1.125 unmeasured 0.937 0.937");  // the mean of 1.2, 1 and 1
}

// A gain beyond the float range divides nothing: the block's columns nearly cancel, so
// its mean is tiny and the first two gains do not fit a float; those columns stay as read.
TEST_F(OddEvenTest, AGainBeyondTheFloatRangeDividesNothing) {
    set_.lx = 8;
    // The first two columns cancel, leaving 1e-30 / 8 = 1.25e-31 as the mean, and 2.9e38 /
    // 1.25e-31 is far above the float limit of about 3.4e38. The value -2.9e38 was kept above the
    // null of -3.1e38 so that it counts as a measurement.
    std::vector<float> v;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) v.push_back(x == 0 ? 2.9e38f : x == 1 ? -2.9e38f : x == 2 ? 1e-30f : 0.0f);
    test::WriteImageFile(File("in.QN2"), 8, 10, v);
    ASSERT_FALSE(MeasureOddEvenColumns(File("in.QN2"), File("out.QN2"), File("pair.txt"), set_));
    const std::vector<float> out = Values(File("out.QN2"), 80);
    for (int y = 0; y < 10; ++y)
        for (int x : {0, 1}) EXPECT_EQ(out[static_cast<std::size_t>(y * 8 + x)], v[static_cast<std::size_t>(y * 8 + x)]) << x;
}

TEST_F(OddEvenTest, EqualColumnsStayAndDeadColumnsAreLeftAlone) {
    WriteImage({1, 1, 1, 1, 1, 1, 1, 1}, 50.0f);
    ASSERT_FALSE(MeasureOddEvenColumns(File("in.QN2"), File("out.QN2"), File("pair.txt"), set_));
    EXPECT_EQ(PairLines()[0], "i, mod8= 0 1.000 1.000 1.000 1.000 1.000 1.000 1.000 1.000");
    // Gains of exactly 1 must leave the image identical to the last bit, including the two extreme
    // rows.
    EXPECT_EQ(Values(File("out.QN2"), 120), Values(File("in.QN2"), 120));

    // A column of zeros is measured, unlike a null one, so it counts in the mean of its block: 7/8
    // in the first gives 1 / 0.875 = 1.143, and 3/4 in the second gives 1.333.
    WriteImage({1, 0, 1, 1, 1, 1, 1, 1}, 50.0f);
    ASSERT_FALSE(MeasureOddEvenColumns(File("in.QN2"), File("out.QN2"), File("pair.txt"), set_));
    EXPECT_EQ(PairLines()[0].substr(0, 28), "i, mod8= 0 1.143 0.000 1.143");
    EXPECT_EQ(PairLines()[1], "i, mod8= 8 1.333 0.000 1.333 1.333");
    const std::vector<float> out = Values(File("out.QN2"), 120);
    // With a gain of 0 the column is not divided, as 0 / 0 would put NaN in the image. Column 9
    // repeats column 1 in the second block.
    EXPECT_EQ(out[5 * 12 + 1], 0.0f);
    EXPECT_EQ(out[5 * 12 + 9], 0.0f);

    // A cube whose first two dimensions match the settings is still refused, with the same message
    // as the profile dialog gives.
    test::WriteCubeFile(File("cube.QN3"), 12, 10, 8, std::vector<float>(960, 1.0f));
    const MaybeRefusal cube = MeasureOddEvenColumns(File("cube.QN3"), File("out.QN2"), File("pair.txt"), set_);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->line1, "Error : the 2D input reference file is not 2D !");
}

}  // namespace
}  // namespace qnw
