// B12 SIGMA, B13 SUBSTR_CONT and B14 CORRECT: the dialog models and statements, the spectrum
// and zone computations, and the task bodies on tiny images and cubes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "common/file_table.h"
#include "cubeops/continuum_ops.h"
#include "cubeops/correct_ops.h"
#include "cubeops/sigma_ops.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

constexpr float N = kNullValue;

using test::RefusalOf;

const auto kNoMask = [](float, int) { return false; };

// ---- dialog models and statements ----

TEST(SigmaModel, RefusalsAndStatement) {
    const std::string in = "/obs/a.QN3", out = "/obs/b.QN3";
    struct Case {
        SigmaFields fields;
        DialogRefusal refusal;
    };
    const Case cases[] = {
        {{"", out, "3.", "2", 0, 1}, {"Input or output data file is not known", "", ""}},
        {{in, "/obs/b c.QN3", "3.", "2", 0, 1},
         {"SPACES are not allowed in file or directory names !", "/obs/b c.QN3", ""}},
        {{in, out, "x", "2", 0, 1}, {"Invalid \"A\" value", "", ""}},
        {{in, out, "3.", "", 0, 1}, {"Invalid \"nb_iter\" value", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(RefusalOf(ExecuteSigma(c.fields)), c.refusal);

    auto v = std::get<SigmaValues>(ExecuteSigma({in, out, "3.5", "2.9", 2, 0}));
    EXPECT_EQ(v.nbIter, 2);  // truncated
    v.maskKeys = " maski_x1=2";
    EXPECT_EQ(BuildSigmaMacro(v), "SIGMA fin=/obs/a.QN3 fout=/obs/b.QN3 oper=2 deriv=0 "
                                  "sigma=3.5           iter=2 maski_x1=2 ;");
    EXPECT_EQ(CheckSigmaOutput("/obs/x.qn3"), std::nullopt);
    EXPECT_EQ(CheckSigmaOutput("/obs/x.QN2")->line1,
              "The data output file must have a .QN3  extension");
}

TEST(ContinuumModel, RefusalsAndStatements) {
    const std::string in = "/obs/a.QN3", out = "/obs/b.QN3";
    EXPECT_EQ(RefusalOf(ExecuteContinuum({in, "", 0, "1", false})).line1,
              "Input or output data file is not known");
    // n is read whatever the operation, and its range is left to the task.
    EXPECT_EQ(RefusalOf(ExecuteContinuum({in, out, 0, "x", false})).line1, "n value is illegal");
    EXPECT_EQ(BuildSubstrContMacro(std::get<ContinuumValues>(ExecuteContinuum({in, out, 1, "99", true}))),
              "SUBSTR_CONT fin=/obs/a.QN3 fout=/obs/b.QN3 oper=1 mode_emiss=1 ;");
    EXPECT_EQ(BuildSubstrContMacro(std::get<ContinuumValues>(ExecuteContinuum({in, out, 3, "4", false}))),
              "SUBSTR_CONT fin=/obs/a.QN3 fout=/obs/b.QN3 oper=3 n=4 mode_emiss=0 ;");
    EXPECT_EQ(CheckContinuumOutput("/obs/x.QN2")->line1,
              "The data output file must have .QN3 extension");
}

TEST(CorrectModel, RefusalsAndStatements) {
    const std::string in = "/obs/a.QN2", out = "/obs/b.QN2";
    auto fields = [&](int oper, std::array<std::string, 5> from, std::array<std::string, 5> to) {
        return CorrectFields{in, out, oper, from, to};
    };
    struct Case {
        CorrectFields fields;
        std::string refusal;
    };
    const Case cases[] = {
        {fields(0, {}, {}), "The correction array is empty !"},
        {fields(0, {"(null)"}, {"(null)"}), "The correction array is empty !"},
        {fields(0, {"3", "4"}, {"6"}), "Invalid values at line 2"},
        {fields(0, {"3", "", "x"}, {"6", "", "7"}), "Invalid values at line 3"},
        {fields(1, {"", "", "", "9"}, {"", "", "", "2"}), "Left value must be <= right value at line 4"},
        {fields(2, {"", "", "", "9"}, {"", "", "", "2"}), "(accepted)"},
        {CorrectFields{"", out, 0, {"1"}, {"2"}}, "Input or output data file is not known"},
    };
    for (const Case& c : cases) EXPECT_EQ(RefusalOf(ExecuteCorrect(c.fields)).line1, c.refusal);

    auto v = std::get<CorrectValues>(ExecuteCorrect(fields(2, {"3", "", "", "18"}, {"6", "", "", "2"})));
    v.maskKeys = " maskc_k1=2";
    EXPECT_EQ(BuildCorrectMacro(v), "CORRECT fin=/obs/a.QN2 fout=/obs/b.QN2 oper=2 from1=3 to1=6 "
                                    "from4=18 to4=2 maskc_k1=2 ;");
    EXPECT_EQ(CheckCorrectOutput("/obs/x.qn2"), std::nullopt);
    EXPECT_EQ(CheckCorrectOutput("/obs/x.QN3"), std::nullopt);
    EXPECT_EQ(CheckCorrectOutput("/obs/x.TXT")->line1,
              "The data output file must have a .QN3 or .QN2 extension");
}

// ---- computations ----

std::vector<float> Flat(int lz, float value, std::vector<std::pair<int, float>> spikes) {
    std::vector<float> s(static_cast<std::size_t>(lz), value);
    for (auto [k, v] : spikes) s[static_cast<std::size_t>(k)] = v;
    return s;
}

TEST(EliminateOnSigma, SpikesTakeTheMeanOfTheirNeighboursPassAfterPass) {
    struct Case {
        const char* what;
        std::vector<float> in;
        int oper, iter, deriv;
        float a;
        std::vector<float> out;
        long count;
    };
    const Case cases[] = {
        {"one spike, twice", Flat(24, 1, {{5, 100}}), 0, 2, 0, 3, Flat(24, 1, {}), 1},
        {"no pass copies", Flat(24, 1, {{5, 100}}), 0, 0, 0, 3, Flat(24, 1, {{5, 100}}), 0},
        {"below only", Flat(24, 1, {{5, 100}}), 1, 2, 0, 3, Flat(24, 1, {{5, 100}}), 0},
        // The first takes the still unreplaced second, the second the new first.
        {"two adjacent, one pass", Flat(24, 1, {{5, 100}, {6, 100}}), 2, 1, 0, 3,
         Flat(24, 1, {{5, 50.5f}, {6, 25.75f}}), 2},
        {"two adjacent, two passes", Flat(24, 1, {{5, 100}, {6, 100}}), 0, 2, 0, 3,
         Flat(24, 1, {{5, 13.375f}, {6, 7.1875f}}), 2},
        {"cyclic neighbours of channel 0", Flat(24, 1, {{0, 100}, {1, 5}, {23, 3}}), 0, 1, 0, 3,
         Flat(24, 1, {{0, 4}, {1, 5}, {23, 3}}), 1},
        // Derivatives: t = h at the spike, -h/2 at its neighbours; with A = 1 and oper 1 only
        // the neighbours stand below the mean by more than one sigma.
        {"derivative, spike", Flat(24, 0, {{5, 100}}), 0, 1, 1, 3, Flat(24, 0, {}), 1},
        {"derivative, neighbours", Flat(24, 0, {{5, 100}}), 1, 1, 1, 1,
         Flat(24, 0, {{4, 50}, {5, 100}, {6, 50}}), 2},
        {"unknown operation", Flat(24, 1, {{5, 100}}), 7, 2, 0, 3, Flat(24, 1, {{5, 100}}), 0},
        {"one channel", {100}, 2, 2, 0, 0, {100}, 0},
        // A null is no value: it stays out of the mean and sigma, so the spike is still
        // found, and it is never flagged itself (it lies below any mean) nor filled.
        {"null, values", Flat(24, 10, {{5, 1010}, {15, N}}), 0, 1, 0, 3, Flat(24, 10, {{15, N}}), 1},
        // A flagged channel beside a null keeps its value: nothing reached the output.
        {"spike beside a null", Flat(10, 10, {{6, 1000}, {7, N}}), 0, 2, 0, 1, Flat(10, 10, {{6, 1000}, {7, N}}), 0},
        {"spike between nulls", Flat(10, 10, {{5, N}, {6, 1000}, {7, N}}), 0, 2, 0, 1,
         Flat(10, 10, {{5, N}, {6, 1000}, {7, N}}), 0},
        {"null, derivatives", Flat(24, 10, {{5, 1010}, {15, N}}), 0, 1, 1, 3, Flat(24, 10, {{15, N}}), 1},
        {"null is not low", Flat(24, 10, {{15, N}}), 2, 2, 0, 3, Flat(24, 10, {{15, N}}), 0},
        {"null is not low, derivatives", Flat(24, 10, {{15, N}}), 2, 2, 1, 3, Flat(24, 10, {{15, N}}), 0},
        // The neighbours' mean is formed in double: two values near the float range keep it.
        {"replacement near the float range", Flat(24, 3e38f, {{5, 0}}), 1, 1, 0, 3, Flat(24, 3e38f, {}), 1},
        // A bound that fits though a times sigma does not: the spike is still found.
        {"bound near the float range", Flat(24, -2.9e38f, {{5, 3e38f}}), 0, 1, 0, 3, Flat(24, -2.9e38f, {}), 1},
        // Only one value besides the nulls: no spread to test against.
        {"one value among nulls", {N, 5, N}, 2, 1, 0, 0, {N, 5, N}, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> s = c.in, t(s.size());
        EXPECT_EQ(EliminateOnSigma(s, t, c.oper, c.a, c.iter, c.deriv, kNoMask), c.count) << c.what;
        EXPECT_EQ(s, c.out) << c.what;
    }
    // A masked channel is never flagged.
    std::vector<float> s = Flat(24, 1, {{5, 100}}), t(24);
    EXPECT_EQ(EliminateOnSigma(s, t, 0, 3, 2, 0, [](float, int k) { return k == 5; }), 0);
}

// However many passes a statement asks, they end once one replaces nothing, and when the
// run stops (asked every 4096 passes).
TEST(EliminateOnSigma, PassesEndWhenOneReplacesNothingOrTheRunStops) {
    std::vector<float> flat = Flat(24, 10, {}), t(24);
    int asked = 0;
    const auto stop = [&asked] { return ++asked == 2; };
    EXPECT_EQ(EliminateOnSigma(flat, t, 0, 3, 2000000000, 0, kNoMask, stop), 0);
    EXPECT_EQ(asked, 0);
    // The tested values stay as read: the spike is flagged again at every pass, and is
    // one modified channel.
    std::vector<float> spike = Flat(24, 10, {{5, 1000}});
    EXPECT_EQ(EliminateOnSigma(spike, t, 0, 3, 2000000000, 0, kNoMask, stop), 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(spike[5], 10.0f);
}

TEST(ContinuumLevel, MeasuresOnTheSortedSpectrum) {
    struct Case {
        std::vector<float> s;
        int oper, mode, n;
        float level;
    };
    const std::vector<float> s{5, 1, 2, 9, 3};
    const Case cases[] = {
        {s, 0, 0, 1, 2},  {s, 1, 1, 1, 9},  {s, 1, 0, 1, 1}, {s, 2, 0, 1, 4},
        {s, 3, 0, 5, 9},  {s, 3, 0, 1, 1},  {s, 3, 1, 2, 5}, {s, 0, 1, 1, 17.0f / 3},
        {s, 0, 5, 1, 8.0f / 3},  // an unknown mode leaves the channels as they stand
        {{N, N, N, 5, 6}, 0, 0, 1, 0}, {{N, 1, N, 5, 6}, 0, 0, 1, 1}, {{5, N, 1, 3, 6}, 0, 0, 1, 2}, {{N, 4, 2}, 1, 0, 1, 0},
        {{N, N}, 2, 0, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> t(c.s.size());
        EXPECT_FLOAT_EQ(ContinuumLevel(c.s, t, c.oper, c.mode, c.n), c.level)
            << c.oper << " " << c.mode << " " << c.n;
    }
}

TEST(CorrectZones, NeighboursAndWeights) {
    CorrectZones z;
    z.count = 24;
    z.set = {true, false, false, true, false};
    z.from = {2, 0, 0, 17, 0};  // lines 3..6, and 18..2 counted from 1
    z.to = {5, 0, 0, 1, 0};
    CorrectZones::Source src;
    ASSERT_TRUE(z.Find(3, src));
    EXPECT_EQ(src.lower, 1);
    EXPECT_EQ(src.upper, 6);
    EXPECT_FLOAT_EQ(src.weight, 1.0f / 3);
    EXPECT_FALSE(z.Find(20, src));  // zone 4 does not wrap for lines and columns
    z.wraps = true;
    ASSERT_TRUE(z.Find(20, src));
    EXPECT_EQ(src.lower, 16);
    EXPECT_EQ(src.upper, 2);
    EXPECT_FLOAT_EQ(src.weight, 3.0f / 8);
    // Overlap: the zone with the higher number decides.
    z.set[1] = true, z.from[1] = 3, z.to[1] = 3;
    ASSERT_TRUE(z.Find(3, src));
    EXPECT_EQ(src.lower, 2);
    EXPECT_EQ(src.upper, 4);
    EXPECT_FLOAT_EQ(src.weight, 0.5f);
    z.set[2] = true, z.from[2] = 8, z.to[2] = 8;
    ASSERT_TRUE(z.Find(8, src));
    EXPECT_FLOAT_EQ(src.weight, 0.5f);
    // Edges: the first and the last positions are their own neighbours.
    CorrectZones e;
    e.count = 8;
    e.set[0] = true, e.from[0] = 0, e.to[0] = 1;
    e.set[1] = true, e.from[1] = 6, e.to[1] = 7;
    ASSERT_TRUE(e.Find(0, src));
    EXPECT_EQ(src.lower, 0);
    ASSERT_TRUE(e.Find(7, src));
    EXPECT_EQ(src.upper, 7);
    // Bounds beyond the data never reach outside it.
    CorrectZones w;
    w.count = 24, w.wraps = true;
    w.set[0] = true, w.from[0] = 29, w.to[0] = 1;
    ASSERT_TRUE(w.Find(0, src));
    EXPECT_EQ(src.lower, 23);
    EXPECT_GE(src.weight, 0.0f);
}

// ---- task bodies ----

class CubeTasks : public test::TaskTest {
protected:
    CubeTasks()
        : TaskTest(2, 1, 24,
                   {{"SIGMA", RunSigma}, {"SUBSTR_CONT", RunSubstrCont}, {"CORRECT", RunCorrect}}) {}
};

std::vector<float> Concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CubeTasks, SigmaReplacesSpikesCountsThemAndKeepsMaskedPixels) {
    const auto spiky = Flat(24, 1, {{5, 100}});
    WriteCube(F("in.QN3"), Concat(spiky, spiky));
    const std::string files = " fin=" + F("in.QN3") + " fout=" + F("out.QN3");
    ASSERT_EQ(Run("SIGMA" + files + " oper=0 sigma=3 iter=0 ;"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("out.QN3"), 3), Concat(spiky, spiky));
    EXPECT_NE(Book().find("Nb of modified channels: 0"), std::string::npos);

    // Pixel x=1 lies outside the inner box (0-based 0..0 given 1-based 1..1).
    ASSERT_EQ(Run("SIGMA" + files + " oper=0 deriv=0 sigma=3 iter=2 maski_x1=1 maski_y1=1 "
                  "maski_x2=1 maski_y2=1 ;"),
              0)
        << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("out.QN3"), 3), Concat(Flat(24, 1, {}), spiky));
    EXPECT_NE(Book().find("Operation : Replace values > mean+a*sigma"), std::string::npos);
    EXPECT_NE(Book().find("with a=3.000000 and nb_iter=2"), std::string::npos);
    // Replaced at both passes, the spike is one channel of the output.
    EXPECT_NE(Book().find("Nb of modified channels: 1\n"), std::string::npos) << Book();
    EXPECT_NE(Book().find("Correct end"), std::string::npos);
    EXPECT_EQ(Info(), "=> Sigma sorting <=\n-> Input file  : " + F("in.QN3") +
                          "\n-> Output file : " + F("out.QN3") +
                          "\n-> Fct operation: Replace values > mean+a*sigma\n"
                          "-> Value = normal (channel)\n-> a=3.000000\n-> nb of iterations=2\n");

    // A spike beside a null keeps its value, and the book counts no change.
    const auto besideNull = Flat(24, 1, {{5, 100}, {6, N}});
    WriteCube(F("in.QN3"), Concat(besideNull, besideNull));
    ASSERT_EQ(Run("SIGMA" + files + " oper=0 deriv=0 sigma=3 iter=2 ;"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("out.QN3"), 3), Concat(besideNull, besideNull));
    EXPECT_NE(Book().find("Nb of modified channels: 0\n"), std::string::npos) << Book();

    WriteImage(F("img.QN2"), {1, 2});
    EXPECT_EQ(Run("SIGMA fin=" + F("img.QN2") + " fout=" + F("out.QN3") + " oper=0 sigma=3 iter=2 ;"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "The input data file must be 3D");
    EXPECT_EQ(Run("SIGMA fin=" + F("none.QN3") + " fout=" + F("out.QN3") + " oper=0 sigma=3 iter=2 ;"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Error opening the input data file");
}

TEST_F(CubeTasks, ContinuumSubtractsTheLevelOutsideTheMaskAndKeepsNulls) {
    SetSize(2, 1, 5);
    WriteCube(F("in.QN3"), {5, 1, 2, 9, 3, -10, -20, N, -30, -5});
    const std::string files = " fin=" + F("in.QN3") + " fout=" + F("out.QN3");
    ASSERT_EQ(Run("SUBSTR_CONT" + files + " oper=0 mode_emiss=0 ;"), 0) << Errors().ErrorMessage;
    // Second pixel: the null sorts lowest, so the level is -25 (the mean of -30 and -20);
    // the null stays null.
    EXPECT_EQ(ReadValues(F("out.QN3"), 3), (std::vector<float>{3, -1, 0, 7, 1, 15, 5, N, -5, 20}));
    EXPECT_EQ(Info(), "=> Arithmetic operation <=\n-> Input file  : " + F("in.QN3") +
                          "\n-> Output file : " + F("out.QN3") +
                          "\n-> Continuum operation: mean of the 3 lowest channels\n"
                          "-> Type of measure: emission\n");
    EXPECT_NE(Book().find("Operation : mean of the 3 lowest channels"), std::string::npos);

    // Channels 2..3 only are changed, but the level comes from every channel.
    ASSERT_EQ(Run("SUBSTR_CONT" + files + " oper=1 mode_emiss=1 maskc_k1=2 maskc_k2=3 ;"), 0)
        << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("out.QN3"), 3), (std::vector<float>{5, -8, -7, 9, 3, -10, -15, N, -30, -5}));

    for (const char* n : {" n=0", " n=6", ""}) {
        EXPECT_EQ(Run("SUBSTR_CONT" + files + " oper=3 mode_emiss=0" + n + " ;"), 1) << n;
        EXPECT_EQ(Errors().ErrorMessage, "Error for n value (must be >0 and <lz");
    }
    ASSERT_EQ(Run("SUBSTR_CONT" + files + " oper=3 n=5 mode_emiss=0 ;"), 0);
    EXPECT_EQ(ReadValues(F("out.QN3"), 3), (std::vector<float>{-4, -8, -7, 0, -6, -5, -15, N, -25, 0}));
    EXPECT_NE(Info().find("-> Channel sorted position: 5\n-> Type of measure: emission\n"),
              std::string::npos);
}

TEST_F(CubeTasks, CorrectInterpolatesLinesAndColumnsOfAnImage) {
    SetSize(3, 8, 1);
    // Pixel (x, y) holds 10 y + x: every line differs.
    std::vector<float> img;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 3; ++x) img.push_back(10.0f * y + x);
    WriteImage(F("in.QN2"), img);
    const std::string files = " fin=" + F("in.QN2") + " fout=" + F("out.QN2");
    ASSERT_EQ(Run("CORRECT" + files + " oper=0 from1=3 to1=6 ;"), 0) << Errors().ErrorMessage;
    auto out = ReadValues(F("out.QN2"), 2);
    const float lines[8] = {0, 10, 10, 10 + 50.0f / 3, 10 + 100.0f / 3, 60, 60, 70};
    for (int y = 0; y < 8; ++y) EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(3 * y + 1)], lines[y] + 1) << y;
    EXPECT_NE(Book().find("Files are 2D"), std::string::npos);
    EXPECT_NE(Book().find("zone #1 from 3 to 6"), std::string::npos);
    EXPECT_EQ(Info(), "=> Arithmetic operation <=\n-> Input file  : " + F("in.QN2") +
                          "\n-> Output file : " + F("out.QN2") +
                          "\n-> Fct operation: Correction of wrong lines\nzone #1 from 3 to 6\n");

    // Column 1 alone, then column 2 whose lower neighbour is the corrected column 1 (zone
    // 2 decides there), and a zone at the last column uses that column.
    ASSERT_EQ(Run("CORRECT" + files + " oper=1 from1=2 to1=2 from2=3 to2=3 ;"), 0)
        << Errors().ErrorMessage;
    out = ReadValues(F("out.QN2"), 2);
    EXPECT_FLOAT_EQ(out[1], 1.0f);                  // mean of columns 1 and 3
    EXPECT_FLOAT_EQ(out[2], (1.0f + 2.0f) * 0.5f);  // corrected column 2 and itself
    // A zone beyond the data would read outside it: refused, naming the bound.
    ExpectFailure("CORRECT" + files + " oper=0 from1=10 to1=10 ;",
                  {"Illegal value of the parameter \"from1\"", "from1=10", "\"from1\" must lie between 1 and 8"});

    EXPECT_EQ(Run("CORRECT" + files + " oper=2 from1=1 to1=1 ;"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Operation number is incoherent with 2D");
    EXPECT_EQ(Errors().ErrorHint, "KXE error 0");
    EXPECT_EQ(Run("CORRECT" + files + " oper=0 from3=5 to3=2 ;"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Error area #3 has bad ordered values");
}

TEST_F(CubeTasks, CorrectChannelsWrapAndLinesOfACubeUseTheInputNeighbours) {
    SetSize(1, 3, 24);
    std::vector<float> cube;
    for (int y = 0; y < 3; ++y)
        for (int k = 0; k < 24; ++k) cube.push_back(100.0f * y + k + 1);
    WriteCube(F("in.QN3"), cube);
    const std::string files = " fin=" + F("in.QN3") + " fout=" + F("out.QN3");
    ASSERT_EQ(Run("CORRECT" + files + " oper=2 from1=18 to1=2 ;"), 0) << Errors().ErrorMessage;
    auto out = ReadValues(F("out.QN3"), 3);
    // Channel 17 holds 17 and channel 3 holds 3: channel 18 + d (cyclic) takes d/8 of 3.
    for (int d = 0; d <= 8; ++d) {
        const int k = (17 + d) % 24;  // 0-based
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(k)], (1 - d / 8.0f) * 17 + d / 8.0f * 3) << d;
    }
    EXPECT_FLOAT_EQ(out[2], 3);
    EXPECT_FLOAT_EQ(out[16], 17);

    ASSERT_EQ(Run("CORRECT" + files + " oper=0 from1=2 to1=2 ;"), 0) << Errors().ErrorMessage;
    out = ReadValues(F("out.QN3"), 3);
    for (int k = 0; k < 24; ++k) EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(24 + k)], 100.0f + k + 1);
    ASSERT_EQ(Run("CORRECT" + files + " oper=0 from1=3 to1=3 ;"), 0);
    out = ReadValues(F("out.QN3"), 3);
    EXPECT_FLOAT_EQ(out[48], (101.0f + 201.0f) * 0.5f);  // the last line is its own upper neighbour

    // A null neighbour channel: the channels it weighs in are null, the others as before,
    // never a number mixed from the null.
    for (int y = 0; y < 3; ++y) cube[static_cast<std::size_t>(y * 24 + 2)] = kNullValue;
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run("CORRECT" + files + " oper=2 from1=18 to1=2 ;"), 0) << Errors().ErrorMessage;
    out = ReadValues(F("out.QN3"), 3);
    EXPECT_FLOAT_EQ(out[17], 17);
    for (int d = 1; d <= 8; ++d) EXPECT_EQ(out[static_cast<std::size_t>((17 + d) % 24)], kNullValue) << d;
}

// A null next to an interpolated line, column or channel never enters the mix: the
// values it weighs in come out null, and every other value is the clean run's. Values
// are 1, 2, 3, ... in file order; `nulls` lists the output values that must be null.
TEST_F(CubeTasks, CorrectLeavesANullNeighbourOutOfEveryOther) {
    struct Case {
        const char* what;
        int lx, ly, lz;
        std::string keys;
        std::size_t null;
        std::vector<std::size_t> nulls;
    };
    const Case cases[] = {
        // Lines 3..6 of an image take line 2 with the weights 1, 2/3, 1/3 and 0.
        {"image lines", 3, 8, 1, " oper=0 from1=3 to1=6", 4, {4, 7, 10, 13}},
        {"image columns", 3, 8, 1, " oper=1 from1=2 to1=2", 9, {9, 10}},
        {"cube lines", 1, 3, 4, " oper=0 from1=2 to1=2", 2, {2, 6}},
        {"cube columns", 3, 1, 4, " oper=1 from1=2 to1=2", 9, {5, 9}},
        {"cube channels", 1, 1, 6, " oper=2 from1=3 to1=4", 1, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSize(c.lx, c.ly, c.lz);
        const bool image = c.lz == 1;
        const std::string in = F(image ? "in.QN2" : "in.QN3"), out = F(image ? "out.QN2" : "out.QN3");
        std::vector<float> values(std::size_t(c.lx * c.ly * c.lz));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(i + 1);
        const auto run = [&] {
            if (image)
                WriteImage(in, values);
            else
                WriteCube(in, values);
            EXPECT_EQ(Run("CORRECT fin=" + in + " fout=" + out + c.keys + " ;"), 0) << Errors().ErrorMessage;
            return ReadValues(out, image ? 2 : 3);
        };
        const std::vector<float> clean = run();
        values[c.null] = N;
        const std::vector<float> dirty = run();
        ASSERT_EQ(dirty.size(), clean.size());
        for (std::size_t i = 0; i < clean.size(); ++i) {
            if (std::find(c.nulls.begin(), c.nulls.end(), i) != c.nulls.end())
                EXPECT_EQ(dirty[i], N) << i;
            else
                EXPECT_EQ(dirty[i], clean[i]) << i;
        }
    }
}

}  // namespace
}  // namespace qnw
