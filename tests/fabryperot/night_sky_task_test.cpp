// SUBSTRACT_OH on generated skies: OH lines uniform over the field, an object outside
// the zones, and what each pass, profile source, reference and continuum option leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "fabryperot/night_sky_ops.h"
#include "fabryperot/profile_file.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

constexpr int kLx = 20, kLy = 14, kLz = 16;

class NightSkyTask : public test::TaskTest {
protected:
    NightSkyTask() : TaskTest(kLx, kLy, kLz, {{"SUBSTRACT_OH", RunSubstractOH}}) {
        // Two zones on the left and the bottom (pixels from 1), overlapping in a corner.
        test::WriteAll(F("z.QNZ"), "1 1 5 14\r\n1 12 20 14\r\n");
    }

    // The sky of every pixel: two OH lines over `continuum`, whole numbers so that a QN1
    // file holds them exactly.
    std::vector<float> Sky(float continuum = 0.0f) const {
        test::FabryPerotScene scene;
        scene.lx = kLx;
        scene.ly = kLy;
        scene.lz = kLz;
        scene.continuum = continuum;
        test::EmissionLine a, b;
        a.height = 900.0f;
        a.offset = [](int, int) { return 4.0f; };
        b.height = 300.0f;
        b.offset = [](int, int) { return 11.0f; };
        scene.lines = {a, b};
        std::vector<float> sky = scene.Spectrum(0, 0);
        for (float& v : sky) v = std::round(v);
        return sky;
    }
    // The object: a line at channel 7 in the pixels x 10..14, y 2..6 (from 0), outside
    // the zones.
    static float Object(int x, int y, int k) {
        const bool inside = x >= 10 && x <= 14 && y >= 2 && y <= 6;
        return inside && k == 7 ? 50.0f + static_cast<float>(x + y) : 0.0f;
    }
    std::vector<float> Cube(const std::vector<float>& sky) const {
        std::vector<float> cube;
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x)
                for (int k = 0; k < kLz; ++k) cube.push_back(sky[static_cast<std::size_t>(k)] + Object(x, y, k));
        return cube;
    }

    std::string Statement(const std::map<std::string, std::string>& changes = {}) const {
        std::map<std::string, std::string> keys = {
            {"fin", F("in.QN3")},  {"fout", F("out.QN3")}, {"fzones", F("z.QNZ")},
            {"fbmp", F("OH.BMP")}, {"ftxt", F("OH.TXT")},  {"mode_ref", "0"},
            {"nbpass", "1"},       {"fact1", "1"},         {"mode_cont", "0"},
            {"mode_prof", "0"},
        };
        for (const auto& [key, value] : changes) keys[key] = value;
        std::string statement = "SUBSTRACT_OH";
        for (const auto& [key, value] : keys)
            if (!value.empty()) statement += " " + key + "=" + value;
        return statement + " ;";
    }

    // The output minus the object: what is left of the sky, per value.
    void ExpectSkyLeft(const std::vector<float>& out, float left, float tolerance = 2e-3f) {
        ASSERT_EQ(out.size(), static_cast<std::size_t>(kLx * kLy * kLz));
        std::size_t i = 0;
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x)
                for (int k = 0; k < kLz; ++k, ++i)
                    ASSERT_NEAR(out[i] - Object(x, y, k), left, tolerance)
                        << "x=" << x << " y=" << y << " k=" << k;
    }

    bool NoScratchLeft() const {
        for (const auto& entry : std::filesystem::directory_iterator(env_.dir_.path()))
            if (entry.path().filename().string().find("scratch") != std::string::npos) return false;
        return true;
    }
};

TEST_F(NightSkyTask, OnePassRemovesTheSkyAndKeepsTheObject) {
    WriteCube(F("in.QN3"), Cube(Sky()));
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    ExpectSkyLeft(ReadCube(F("out.QN3")), 0.0f);
    EXPECT_TRUE(NoScratchLeft());
    const std::string book = Book();
    EXPECT_NE(book.find("Zone #1  x1=1.00 y1=1.00 x2=5.00 y2=14.00"), std::string::npos);
    // 5 x 14 + 20 x 3 - 5 x 3 in the corner both zones hold.
    EXPECT_NE(book.find("nb pix in the 2 zones : 115"), std::string::npos);
    EXPECT_NE(book.find("Computing pass #1"), std::string::npos);
    EXPECT_NE(book.find("Checking result..."), std::string::npos);
    EXPECT_NE(book.find("No continuum suppression"), std::string::npos);
    EXPECT_NE(book.find("Correct end"), std::string::npos);
    const std::string text = test::ReadAll(F("OH.TXT"));
    EXPECT_EQ(text.rfind("\nPass 0\n0 ", 0), 0u);
    EXPECT_NE(text.find("\nPass 3\n"), std::string::npos);
    EXPECT_EQ(text.find("\nPass 1\n"), std::string::npos);
    EXPECT_FALSE(test::ReadAll(F("OH.BMP")).empty());
    const std::string info = Info();
    EXPECT_NE(info.find("=> OH substraction <=\n"), std::string::npos);
    EXPECT_NE(info.find("-> 2D reference file : NONE\n"), std::string::npos);
    EXPECT_NE(info.find("-> global profile computed during execution\n"), std::string::npos);
}

TEST_F(NightSkyTask, ThreePassesGoThroughTemporaryCubesAndLeaveNone) {
    WriteCube(F("in.QN3"), Cube(Sky()));
    ASSERT_EQ(Run(Statement({{"nbpass", "3"}, {"fact1", "0.7"}, {"fact2", "0.9"}, {"fact3", "1.0"}})), 0)
        << Errors().ErrorMessage;
    ExpectSkyLeft(ReadCube(F("out.QN3")), 0.0f);
    EXPECT_TRUE(NoScratchLeft());
    const std::string text = test::ReadAll(F("OH.TXT"));
    for (const char* section : {"\nPass 0\n", "\nPass 1\n", "\nPass 2\n", "\nPass 3\n"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    EXPECT_NE(Book().find("Computing pass #3"), std::string::npos);
    EXPECT_NE(Book().find("At this pass, no continuum suppression"), std::string::npos);
}

// The scratch cubes are the run's own: files that have their names stay as they were,
// whether the run ends correctly or fails once it has made them.
TEST_F(NightSkyTask, FilesOfTheScratchNamesAreNeverTouched) {
    WriteCube(F("in.QN3"), Cube(Sky()));
    test::WriteAll(F("far.QNZ"), "100 100 120 120\r\n");
    std::vector<std::string> names;
    for (const int which : {1, 2}) {
        names.push_back(SubstractOHScratchName(env_.dir_.path().string(), 0, which));
        test::WriteAll(names.back(), "kept " + std::to_string(which));
    }
    const std::map<std::string, std::string> passes = {
        {"nbpass", "3"}, {"fact1", "0.7"}, {"fact2", "0.9"}, {"fact3", "1.0"}};
    auto farZones = passes;
    farZones["fzones"] = F("far.QNZ");
    ASSERT_EQ(Run(Statement(passes)), 0) << Errors().ErrorMessage;
    ExpectSkyLeft(ReadCube(F("out.QN3")), 0.0f);
    ExpectFailure(Statement(farZones),
                  {"No pixel of the zones could be measured", F("far.QNZ"),
                   "Are the zones inside the image, and their reference values not null ?"});
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(test::ReadAll(names[i]), "kept " + std::to_string(i + 1)) << names[i];
}

TEST_F(NightSkyTask, NonFiniteValuesInTheZonesTakeNoPartAndLandAsNulls) {
    std::vector<float> cube = Cube(Sky());
    auto at = [](int x, int y, int k) { return static_cast<std::size_t>((y * kLx + x) * kLz + k); };
    cube[at(3, 3, 1)] = std::numeric_limits<float>::infinity();
    cube[at(2, 5, 4)] = std::numeric_limits<float>::quiet_NaN();
    cube[at(15, 13, 11)] = -std::numeric_limits<float>::infinity();
    WriteCube(F("in.QN3"), cube);
    for (const char* passes : {"1", "2"}) {
        ASSERT_EQ(Run(Statement({{"nbpass", passes}, {"fact1", "1"}, {"fact2", "1"}})), 0)
            << Errors().ErrorMessage;
        std::vector<float> out = ReadCube(F("out.QN3"));
        for (const std::size_t i : {at(3, 3, 1), at(2, 5, 4), at(15, 13, 11)}) {
            EXPECT_EQ(out[i], kNullValue) << passes;
            out[i] = Object(0, 0, 0);  // the rest is checked as every other pixel
        }
        ExpectSkyLeft(out, 0.0f);
        // They were nulls from the reader on: nothing came out non-finite.
        EXPECT_EQ(Book().find("Non-finite values"), std::string::npos) << Book();
        const std::string text = test::ReadAll(F("OH.TXT"));
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    }
}

// A channel no zone pixel holds a value in knows nothing of the sky: it is no level of the
// profile (the lowest one, taken off as the continuum, is that of the channels measured),
// and it takes nothing off. The other channels come out as in the clean run.
TEST_F(NightSkyTask, AZoneChannelWithoutAValueIsNoLevelAndTakesNothingOff) {
    SetSize(8, 8, 8);
    test::WriteAll(F("z2.QNZ"), "2 2 4 4\n");
    auto at = [](int x, int y, int k) { return static_cast<std::size_t>((y * 8 + x) * 8 + k); };
    std::vector<float> cube(8 * 8 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 8; ++k) cube[at(x, y, k)] = 50.0f + 5.0f * float(k);
    const std::string statement = Statement({{"fzones", F("z2.QNZ")}});
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage;
    const std::vector<float> clean = ReadCube(F("out.QN3"));
    for (int k = 0; k < 8; ++k) ASSERT_EQ(clean[at(6, 6, k)], 50.0f) << k;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) cube[at(x, y, 3)] = kNullValue;
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 8; ++k) {
                const bool zone = x >= 1 && x <= 3 && y >= 1 && y <= 3;
                const float want = k != 3 ? clean[at(x, y, k)] : zone ? kNullValue : cube[at(x, y, k)];
                ASSERT_EQ(out[at(x, y, k)], want) << x << "," << y << "," << k;
            }
    EXPECT_NE(Book().find("channel #4: no value in the zones, no sky taken off"), std::string::npos) << Book();
    // The control text writes the channel as a null, and the book counts it.
    const std::string text = test::ReadAll(F("OH.TXT"));
    EXPECT_NE(text.find("\n3 -309999"), std::string::npos) << text;
    EXPECT_NE(Book().find("Values written as null in " + F("OH.TXT") + ": 2"), std::string::npos) << Book();
}

// A sky near the float range is taken off exactly; a difference beyond it is a counted
// null, and so is a zone sum the control text cannot hold as a float.
TEST_F(NightSkyTask, ASkyNearTheFloatRangeIsTakenOffExactly) {
    SetSize(4, 4, 4);
    test::WriteAll(F("z2.QNZ"), "1 1 2 2\n");
    std::vector<float> cube(4 * 4 * 4);
    for (std::size_t i = 0; i < cube.size(); ++i) cube[i] = i % 4 == 1 ? 2.0e38f : float(i % 4) * 10.0f;
    cube[(3 * 4 + 3) * 4 + 1] = -2.5e38f;  // outside the zones: less the sky, beyond the range
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(Statement({{"fzones", F("z2.QNZ")}})), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (std::size_t i = 0; i + 4 < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(out[(3 * 4 + 3) * 4 + 1], kNullValue);
    EXPECT_NE(Book().find("Non-finite values written as null: 1"), std::string::npos) << Book();
    // The zones' sum of channel 1 before the pass (8e38); after it, 0.
    EXPECT_NE(Book().find("Values written as null in " + F("OH.TXT") + ": 1"), std::string::npos) << Book();
}

TEST_F(NightSkyTask, ProfileSourcesAndReferenceGiveTheSameCube) {
    const std::vector<float> sky = Sky();
    WriteCube(F("in.QN3"), Cube(sky));
    // A QN1 of twice the sky taken at half.
    std::vector<float> twice = sky;
    for (float& v : twice) v *= 2.0f;
    ASSERT_TRUE(WriteProfileFile(F("p.QN1"), twice));
    ASSERT_EQ(Run(Statement({{"mode_prof", "1"}, {"fprof", F("p.QN1")}, {"fact1", "0.5"}})), 0)
        << Errors().ErrorMessage;
    ExpectSkyLeft(ReadCube(F("out.QN3")), 0.0f);
    EXPECT_NE(Info().find("-> input QN1 profile file  : " + F("p.QN1")), std::string::npos);

    // A reference of lz everywhere weighs every pixel by 1.
    WriteImage(F("ref.QN2"), std::vector<float>(kLx * kLy, static_cast<float>(kLz)));
    ASSERT_EQ(Run(Statement({{"mode_ref", "1"}, {"fref", F("ref.QN2")}})), 0) << Errors().ErrorMessage;
    ExpectSkyLeft(ReadCube(F("out.QN3")), 0.0f);
}

// A profile channel no one measured, in any spelling the QN1 may hold, is unmeasured: it is
// no level of the profile, takes nothing off its channel, and the run is the same to the
// byte whichever spelling it met.
TEST_F(NightSkyTask, AProfileChannelReadAsNullIsUnmeasuredInAnySpelling) {
    SetSize(4, 4, 8);
    test::WriteAll(F("z2.QNZ"), "1 1 2 2\n");
    std::vector<float> cube;
    for (int i = 0; i < 4 * 4; ++i)
        for (int k = 0; k < 8; ++k) cube.push_back(100.0f + float(k));
    WriteCube(F("in.QN3"), cube);
    const auto profileWith = [](const std::string& third) {
        std::string text;
        for (int k = 1; k <= 8; ++k) text += std::to_string(k) + " " + (k == 3 ? third : std::to_string(10 * k)) + "\n";
        return text;
    };
    for (const char* passes : {"1", "2"}) {
        std::string firstCube, firstText, firstBook;
        for (const char* spelling : {"-3.1E+38", "-3.3E+38", "NaN", "-inf", "inf", "-1e39"}) {
            SCOPED_TRACE(std::string("nbpass=") + passes + " " + spelling);
            test::WriteAll(F("p.QN1"), profileWith(spelling));
            ASSERT_EQ(Run(Statement({{"fzones", F("z2.QNZ")}, {"mode_prof", "1"}, {"fprof", F("p.QN1")},
                                     {"nbpass", passes}, {"fact2", "1"}})),
                      0)
                << Errors().ErrorMessage;
            const std::vector<float> out = ReadCube(F("out.QN3"));
            if (passes[0] == '1') {
                // The lowest measured level (10) stays; the unmeasured channel keeps its input.
                for (std::size_t i = 0; i < out.size(); ++i) {
                    const int k = int(i % 8);
                    ASSERT_EQ(out[i], k == 2 ? 102.0f : 100.0f - 9.0f * float(k)) << i;
                }
                EXPECT_NE(Book().find("Pass #1 channel #3: no value in the zones, no sky taken off"),
                          std::string::npos)
                    << Book();
            }
            const std::string bytes = test::ReadAll(F("out.QN3")), text = test::ReadAll(F("OH.TXT"));
            // The book's lines less their command numbers and times.
            const std::string book =
                std::regex_replace(Book(), std::regex("(Command |#)[0-9]+|[0-9]+:[0-9]+:[0-9]+"), "");
            if (firstCube.empty()) {
                firstCube = bytes;
                firstText = text;
                firstBook = book;
                continue;
            }
            EXPECT_EQ(bytes, firstCube);
            EXPECT_EQ(text, firstText);
            EXPECT_EQ(book, firstBook);
        }
    }
}

// A null factor, in any spelling, weighs nothing: its pass takes nothing off.
TEST_F(NightSkyTask, ANullFactorTakesNothingOff) {
    WriteCube(F("in.QN3"), Cube(Sky()));
    for (const char* factor : {"-3.1E+38", "-3.3E+38"}) {
        ASSERT_EQ(Run(Statement({{"fact1", factor}})), 0) << Errors().ErrorMessage;
        EXPECT_EQ(ReadCube(F("out.QN3")), Cube(Sky())) << factor;
        EXPECT_NE(Book().find("Pass #1: the factor is null, no sky taken off"), std::string::npos) << Book();
    }
}

TEST_F(NightSkyTask, NullReferencePixelsAreCopied) {
    WriteCube(F("in.QN3"), Cube(Sky()));
    std::vector<float> ref(kLx * kLy, static_cast<float>(kLz));
    ref[3 * kLx + 12] = kNullValue;  // x 12, y 3: in the object
    WriteImage(F("ref.QN2"), ref);
    ASSERT_EQ(Run(Statement({{"mode_ref", "1"}, {"fref", F("ref.QN2")}})), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    const std::vector<float> in = Cube(Sky());
    const std::size_t at = static_cast<std::size_t>((3 * kLx + 12) * kLz);
    for (int k = 0; k < kLz; ++k) EXPECT_EQ(out[at + k], in[at + k]);
    EXPECT_NE(Book().find("1 pixels with a null reference value copied unchanged"), std::string::npos);
}

TEST_F(NightSkyTask, MaskedChannelsAreCopied) {
    const std::vector<float> sky = Sky();
    WriteCube(F("in.QN3"), Cube(sky));
    ASSERT_EQ(Run(Statement({{"maskc_k1", "3"}, {"maskc_k2", "6"}})), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (int k = 0; k < kLz; ++k) {
        const float expected = (k >= 2 && k <= 5) ? 0.0f : sky[static_cast<std::size_t>(k)];
        EXPECT_NEAR(out[static_cast<std::size_t>(k)], expected, 2e-3f) << k;  // pixel 0, 0
    }
}

TEST_F(NightSkyTask, ContinuumOptions) {
    const std::vector<float> sky = Sky(40.0f);
    WriteCube(F("in.QN3"), Cube(sky));
    struct Case {
        const char* modeCont;
        const char* cont;
        float left;
        const char* line;
    } cases[] = {
        {"0", "", 40.0f, "No continuum suppression"},
        {"1", "", 0.0f, "Total suppression"},
        {"2", "0.25", 30.0f, "Partial continuum suppression"},
    };
    for (const Case& c : cases) {
        for (const char* nbpass : {"1", "2"}) {
            ASSERT_EQ(Run(Statement({{"mode_cont", c.modeCont}, {"cont", c.cont}, {"nbpass", nbpass},
                                     {"fact1", "1"}, {"fact2", "1"}})),
                      0)
                << Errors().ErrorMessage;
            SCOPED_TRACE(std::string(c.modeCont) + " nbpass " + nbpass);
            ExpectSkyLeft(ReadCube(F("out.QN3")), c.left, 5e-3f);
            EXPECT_NE(Book().find(c.line), std::string::npos);
        }
    }
    EXPECT_NE(Info().find("-> continum substraction = partial at last pass :          0.25%\n"),
              std::string::npos);
}

TEST_F(NightSkyTask, Refusals) {
    WriteCube(F("in.QN3"), Cube(Sky()));
    test::WriteAll(F("short.QN1"), "1 1\n2 2\n3 3\n");
    ExpectFailure(Statement({{"mode_prof", "1"}, {"fprof", F("short.QN1")}}),
                  {"Error reading the input profile QN1 file", "Error line 3",
                   "Line 4 does not hold 2 numbers: " + F("short.QN1")});
    // A line that lacks its value stops the reading there: its neighbour's number is not
    // taken for it.
    test::WriteAll(F("gap.QN1"), "1 1\n2\n3 3\n");
    ExpectFailure(Statement({{"mode_prof", "1"}, {"fprof", F("gap.QN1")}}),
                  {"Error reading the input profile QN1 file", "Error line 1",
                   "Line 2 does not hold 2 numbers: " + F("gap.QN1")});
    // Zones outside the image measure nothing: no NaN cube.
    test::WriteAll(F("far.QNZ"), "100 100 120 120\r\n");
    ExpectFailure(Statement({{"fzones", F("far.QNZ")}}),
                  {"No pixel of the zones could be measured", F("far.QNZ"),
                   "Are the zones inside the image, and their reference values not null ?"});
    ExpectFailure(Statement({{"fzones", F("none.QNZ")}, {"nbpass", "3"}, {"fact2", "1"}, {"fact3", "1"}}),
                  {"Error opening the ASCII zones coordinates file", F("none.QNZ"),
                   "Is the directory name or file name correct or file already open ?"});
    EXPECT_TRUE(NoScratchLeft());
    ExpectFailure(Statement({{"ftxt", F("no/such/dir/OH.TXT")}}),
                  {"Error creating the TXT control file", F("no/such/dir/OH.TXT"),
                   "No such file or directory"});
    ExpectFailure(Statement({{"fin", F("missing.QN3")}}),
                  {"Error opening the input 3D data file", F("missing.QN3"),
                   "Is the directory name or file name correct or file already open ?"});
    ExpectFailure(Statement({{"nbpass", "4"}}), {"Invalid number of passes", "nbpass=4", "Give 1, 2 or 3 passes"});
}

TEST(NightSkyStatement, BuiltByteForByte) {
    SubstractOHValues v;
    v.fin = "/d/in.QN3";
    v.fout = "/d/out.QN3";
    v.fzones = "/d/z.QNZ";
    v.fbmp = "/d/OH.BMP";
    v.ftxt = "/d/OH.TXT";
    v.nbpass = 1;
    v.fact1 = 1.0f;
    EXPECT_EQ(BuildSubstractOHMacro(v),
              "SUBSTRACT_OH fin=/d/in.QN3 fout=/d/out.QN3 fzones=/d/z.QNZ fbmp=/d/OH.BMP "
              "ftxt=/d/OH.TXT mode_ref=0 nbpass=1 fact1=1.000000 mode_cont=0 mode_prof=0 ;");
    v.modeRef = 1;
    v.fref = "/d/ref.QN2";
    v.nbpass = 2;
    v.fact1 = 0.8f;
    v.modeCont = 2;
    v.cont = 0.5f;
    v.modeProf = 1;
    v.fprof = "/d/P.QN1";
    v.maskKeys = " maskc_k1=2";
    EXPECT_EQ(BuildSubstractOHMacro(v),
              "SUBSTRACT_OH fin=/d/in.QN3 fout=/d/out.QN3 fzones=/d/z.QNZ fbmp=/d/OH.BMP "
              "ftxt=/d/OH.TXT mode_ref=1 fref=/d/ref.QN2 nbpass=2 fact1=0.800000 fact2=1.000000 "
              "mode_cont=2 cont=0.500000 mode_prof=1 fprof=/d/P.QN1 maskc_k1=2 ;");
}

}  // namespace
}  // namespace qnw
