// E02: the column factors on tiny references, the correction of images and cubes with a
// camera's periodic column gain, how the task fails, and the dialog model.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "instruments/high_flux_ops.h"
#include "nucleus/task_body.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Checks the correction of a column gain that repeats every ls columns, from the arithmetic up to
// the task and the dialog model. The reference's lines are ranked by their sums and those between
// the min and max fractions of the ranking are kept; within each group of ls columns, a column's
// factor is its sum over those lines divided by the group's mean sum. The task divides the columns
// of an image or cube by these factors, and writes a column without a usable factor as read. The
// dialog model checks the fields before it builds the task's statement.
constexpr float N = -3.1e38f;
// The eight gains add up to 8, so their mean is 1 and the factors found from a flat field equal
// the gains themselves. With another mean the factors would be the gains over that mean, and
// corrected values of 100 would no longer be expected.
constexpr float kGain[8] = {1.2f, 0.8f, 1.0f, 1.0f, 1.1f, 0.9f, 1.0f, 1.0f};

// ---- the factors ----

TEST(HighFluxFactors, OnTinyReferences) {
    // The reference is given line by line, lx values each. In the first case the columns sum to 2,
    // 4, 6 and 8, the mean is 5, and the factors are 0.4, 0.8, 1.2 and 1.6.
    struct Case {
        const char* what;
        int lx, ly, ls;
        float min, max;
        // A line of nulls ranks as if its sum were 0. In that case the lines kept are the null one
        // and (1, 3), each column's single value stands for both lines, and the sums 2 and 6 over
        // their mean 4 give 0.5 and 1.5.
        std::vector<float> reference;
        // With 0.5 to 1 of four lines the last two ranks are taken. The line sums are 4, 4, 4 and
        // 40, the lines kept are (3, 1) and (10, 30), and the column sums 13 and 31 have the mean
        // 22.
        std::vector<float> factors;
        // Lists groups that have no mean to divide by, not single columns: in the case of one zero
        // column the factor is 0 but the list stays empty.
        std::vector<int> unusable;
    } cases[] = {
        {"ls = lx: one group, column sums over their mean", 4, 2, 4, 0.0f, 1.0f,
         {1, 2, 3, 4, 1, 2, 3, 4}, {0.4f, 0.8f, 1.2f, 1.6f}, {}},
        {"a zero column gets the factor 0", 4, 2, 4, 0.0f, 1.0f,
         {2, 0, 2, 4, 2, 0, 2, 4}, {1.0f, 0.0f, 1.0f, 2.0f}, {}},
        {"min 0 and max 1: every line", 2, 4, 2, 0.0f, 1.0f,
         {1, 3, 2, 2, 3, 1, 10, 10}, {16.0f / 16, 16.0f / 16}, {}},
        {"0.5 to 1: the two brightest lines only", 2, 4, 2, 0.5f, 1.0f,
         {1, 3, 2, 2, 3, 1, 10, 30}, {13.0f / 22, 31.0f / 22}, {}},
        {"0 to 0.5: the two faintest lines only", 2, 4, 2, 0.0f, 0.5f,
         {1, 3, 2, 2, 3, 5, 10, 30}, {3.0f / 4, 5.0f / 4}, {}},
        {"lx not a multiple of ls: the last group is the columns left", 5, 1, 2, 0.0f, 1.0f,
         {1, 3, 2, 6, 7}, {0.5f, 1.5f, 0.5f, 1.5f, 1.0f}, {}},
        // Column 0 holds 2 in its one usable line: worth 2 in each of its two lines.
        {"a null counts as its column's other values", 2, 2, 2, 0.0f, 1.0f,
         {N, 4, 2, 4}, {2.0f / 3, 4.0f / 3}, {}},
        {"a column without a usable value gets no factor and no part in the mean", 3, 2, 3, 0.0f, 1.0f,
         {N, 2, 6, N, 2, 6}, {0.0f, 0.5f, 1.5f}, {}},
        {"a null line ranks as empty", 2, 3, 2, 0.0f, 0.7f,
         {N, N, 1, 3, 5, 5}, {0.5f, 1.5f}, {}},
        {"a group whose selected lines sum to 0 keeps factors 0", 4, 2, 2, 0.0f, 1.0f,
         {0, 0, 1, 3, 0, 0, 1, 3}, {0.0f, 0.0f, 0.5f, 1.5f}, {0}},
        // Lines 0 and 1 have equal sums. The exchange sort ranks line 1 before line 0
        // (a stable sort would not): ranks 0 and 1 are lines 2 and 1.
        {"equal sums keep the exchange sort's order", 2, 3, 2, 0.0f, 0.7f,
         {1, 0, 0, 1, 0, 0}, {0.0f, 2.0f}, {}},
    };
    for (const Case& c : cases) {
        const HighFluxFactors f = ComputeHighFluxFactors(c.reference, c.lx, c.ly, c.ls, c.min, c.max);
        ASSERT_EQ(f.factor.size(), c.factors.size()) << c.what;
        for (std::size_t x = 0; x < f.factor.size(); ++x)
            EXPECT_NEAR(f.factor[x], c.factors[x], 1e-6) << c.what << " column " << x;
        EXPECT_EQ(f.unusableGroups, c.unusable) << c.what;
    }
}

TEST(HighFluxFactors, RanksAndTheirRange) {
    EXPECT_EQ(RankLinesBySum(std::vector<double>{1, 1, 0}), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(RankLinesBySum(std::vector<double>{3, 1, 2}), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(RankLinesBySum(std::vector<double>{2, 2, 2, 1}), (std::vector<int>{3, 1, 2, 0}));
    struct Case {
        int ly;
        float min, max;
        // last is one past the final rank: seven lines with 0 to 1 give 0 and 7.
        int first, last;
    } cases[] = {{512, 0.3f, 0.7f, 153, 358}, {10, 0.3f, 0.7f, 3, 7}, {7, 0.0f, 1.0f, 0, 7}};
    for (const Case& c : cases) {
        // The bounds are cut to whole numbers: 512 * 0.3 = 153.6 gives 153 and 512 * 0.7 = 358.4
        // gives 358. Ten lines are the delicate case, because 0.7f lies slightly below 0.7 and the
        // product must still come out as 7, not 6.
        const HighFluxRanks r = HighFluxRankRange(c.ly, c.min, c.max);
        EXPECT_EQ(r.first, c.first) << c.ly;
        EXPECT_EQ(r.last, c.last) << c.ly;
    }
}

TEST(HighFluxFactors, FindTheCameraGainAndKeepEachGroupsFlux) {
    std::vector<float> flat;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 16; ++x) flat.push_back(250.0f * kGain[x % 8]);
    // The five lines are alike, so it does not matter which of them 0.3 to 0.7 selects. A group's
    // mean sum is 250 times the number of lines kept, and each quotient is the gain.
    const HighFluxFactors gain = ComputeHighFluxFactors(flat, 16, 5, 8, 0.3f, 0.7f);
    for (int x = 0; x < 16; ++x) EXPECT_NEAR(gain.factor[static_cast<std::size_t>(x)], kGain[x % 8], 1e-5) << x;

    constexpr int lx = 20, ly = 9, ls = 8;  // groups of 8, 8 and 4 columns
    std::vector<float> ref(lx * ly);
    // An uneven but positive pattern with values from 1 to 23, so each group has a mean above 0.
    for (int i = 0; i < lx * ly; ++i) ref[static_cast<std::size_t>(i)] = static_cast<float>((i * 37) % 23 + 1);
    const HighFluxFactors f = ComputeHighFluxFactors(ref, lx, ly, ls, 0.3f, 0.7f);
    for (int x0 = 0; x0 < lx; x0 += ls) {
        // The last group has 20 - 16 = 4 columns, and its mean is taken over 4, not 8.
        const int w = std::min(ls, lx - x0);
        const double mean = std::accumulate(f.factor.begin() + x0, f.factor.begin() + x0 + w, 0.0) / w;
        EXPECT_NEAR(mean, 1.0, 1e-6) << "group at " << x0;
    }
}

// ---- the task ----

constexpr int kLx = 16, kLy = 6, kLz = 3;

class HighFluxTask : public test::TaskTest {
protected:
    HighFluxTask() : TaskTest(kLx, kLy, kLz, {{"SPEC_HIGH_FLUX", RunSpecHighFlux}}) {}

    // A flat image of 100 seen through the camera's column gain; null where asked.
    static std::vector<float> GainImage() {
        std::vector<float> v;
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x) v.push_back(100.0f * kGain[x % 8]);
        return v;
    }
    // more replaces the whole tail of the statement, so a caller that gives it has to name ls, min
    // and max together. nbdim is separate from the file names, which lets a test pair it with a
    // file of the other kind.
    std::string Statement(int nbdim, const std::string& fin, const std::string& fout,
                          const std::string& more = " ls=8 min=0.30000 max=0.70000") {
        return "SPEC_HIGH_FLUX fref=" + F("ref.QN2") + " fin=" + fin + " fout=" + fout +
               " nbdim=" + std::to_string(nbdim) + more + " ;";
    }
};

TEST_F(HighFluxTask, AFlatImageThroughThePeriodicGainComesOutFlat) {
    WriteImage(F("ref.QN2"), GainImage());
    std::vector<float> image = GainImage();
    // Index 5 lies in a column of gain 0.9. Divided like a measured value, the null would become
    // about -3.44e38, beyond the float range.
    image[5] = N;
    WriteImage(F("in.QN2"), image);
    ASSERT_EQ(Run(Statement(2, F("in.QN2"), F("out.QN2"))), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadImage(F("out.QN2"));
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 5) EXPECT_EQ(out[i], N) << "a null stays null";
        else EXPECT_NEAR(out[i], 100.0f, 1e-3) << i;
    }
    const std::string book = Book();
    for (const char* line : {"Open/create files and reserve arrays...", "Reading 2D reference file...",
                             "Computing corrections...", "Correcting and writing 2D output file...",
                             "Correct end"})
        EXPECT_NE(book.find(line), std::string::npos) << line << "\n" << book;
    // The info text is compared whole, which fixes its wording and the order of its lines, while
    // the book is merely searched for lines it must contain.
    EXPECT_EQ(Info(), "=> Special IPCS high flux correction <=\n-> 2D input reference data file  : " +
                          F("ref.QN2") + "\n-> 3D input data file : " + F("in.QN2") +
                          "\n-> 3D output data file : " + F("out.QN2") + "\n");
}

TEST_F(HighFluxTask, ACubeThroughThePeriodicGainIsFlatSpectrumBySpectrum) {
    WriteImage(F("ref.QN2"), GainImage());
    // Channels run fastest, then x, then y, and the values vary with k and y. The correction must
    // remove the gain and leave both variations in place: pixel (0, 0) holds 12, 18 and 24 and
    // comes out as 10, 15 and 20.
    std::vector<float> cube;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            for (int k = 0; k < kLz; ++k) cube.push_back(kGain[x % 8] * (10.0f + 5.0f * k + y));
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(Statement(3, F("in.QN3"), F("out.QN3"))), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    ASSERT_EQ(out.size(), cube.size());
    std::size_t i = 0;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            for (int k = 0; k < kLz; ++k, ++i)
                EXPECT_NEAR(out[i], 10.0f + 5.0f * k + y, 1e-4) << x << "," << y << "," << k;
}

// A null pixel of the reference is a pixel unmeasured, not a faint one: its line and its
// column weigh as the others, and a flat cube stays flat as in the run without it.
TEST_F(HighFluxTask, ANullPixelOfAFlatReferenceLeavesEveryFactorAtOne) {
    std::vector<float> ref(kLx * kLy, 100.0f);
    WriteCube(F("in.QN3"), std::vector<float>(kLx * kLy * kLz, 50.0f));
    for (const bool withNull : {false, true}) {
        ref[static_cast<std::size_t>(2 * kLx + 3)] = withNull ? N : 100.0f;
        WriteImage(F("ref.QN2"), ref);
        // min 0 and max 1 select the six lines, so the line with the null is certain to take part.
        ASSERT_EQ(Run(Statement(3, F("in.QN3"), F("out.QN3"), " ls=8 min=0.00000 max=1.00000")), 0)
            << Errors().ErrorMessage;
        for (const float v : ReadCube(F("out.QN3"))) ASSERT_FLOAT_EQ(v, 50.0f) << withNull;
    }
    // A column that is null in every line has no factor: written as it is, and booked.
    for (int y = 0; y < kLy; ++y) ref[static_cast<std::size_t>(y * kLx + 3)] = N;
    WriteImage(F("ref.QN2"), ref);
    std::vector<float> cube(kLx * kLy * kLz, 50.0f);
    for (int k = 0; k < kLz; ++k) cube[static_cast<std::size_t>(3 * kLz + k)] = 70.0f;
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Run(Statement(3, F("in.QN3"), F("out.QN3"), " ls=8 min=0.00000 max=1.00000")), 0);
    EXPECT_EQ(ReadCube(F("out.QN3")), cube);
    // The book counts columns from 1, so index 3 is column 4.
    EXPECT_NE(Book().find("Column 4: no usable value in the selected lines, written uncorrected"), std::string::npos)
        << Book();
    // A whole group without a usable value is booked once as that group.
    for (int y = 0; y < kLy; ++y)
        for (int x = 8; x < kLx; ++x) ref[static_cast<std::size_t>(y * kLx + x)] = N;
    WriteImage(F("ref.QN2"), ref);
    ASSERT_EQ(Run(Statement(3, F("in.QN3"), F("out.QN3"), " ls=8 min=0.00000 max=1.00000")), 0);
    EXPECT_NE(Book().find("Columns 9 to 16: no usable value in the selected lines, written uncorrected"),
              std::string::npos)
        << Book();
    // The message for the group stands in place of separate ones for its columns.
    EXPECT_EQ(Book().find("Column 9:"), std::string::npos);
}

// Near the float range: the sums and the factors are those of the same image at 100, the
// correction that fits a float is its rounded value, and one beyond it a counted null,
// never the largest float.
TEST_F(HighFluxTask, ValuesNearTheFloatRangeAreCorrectedOrCountedNull) {
    std::vector<float> ref = GainImage();
    // The brightest columns become 100 * 1.2 * 2.5e36 = 3e38, close to the float maximum of about
    // 3.4e38. Of six lines, 0.3 to 0.7 keep ranks 1 to 3, so one such column sums to 9e38, which a
    // float cannot hold.
    for (float& v : ref) v *= 2.5e36f;  // up to 3e38
    WriteImage(F("ref.QN2"), ref);
    std::vector<float> image = ref;
    image[1] = 3.3e38f;  // column 1, factor 0.8: 4.1e38 does not fit
    WriteImage(F("in.QN2"), image);
    ASSERT_EQ(Run(Statement(2, F("in.QN2"), F("out.QN2"))), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadImage(F("out.QN2"));
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 1) EXPECT_EQ(out[i], N);
        else EXPECT_NEAR(out[i] / 2.5e38f, 1.0f, 1e-5) << i;
    }
    EXPECT_NE(Book().find("Non-finite values written as null: 1"), std::string::npos) << Book();
}

TEST_F(HighFluxTask, AGroupThatSumsToZeroIsWrittenUnchangedAndBooked) {
    std::vector<float> ref = GainImage();
    // Columns 8 to 15 are the second group. Zeros there leave it no mean to divide by, while the
    // first group keeps its factors and is still corrected.
    for (int y = 0; y < kLy; ++y)
        for (int x = 8; x < kLx; ++x) ref[static_cast<std::size_t>(y * kLx + x)] = 0.0f;
    WriteImage(F("ref.QN2"), ref);
    WriteImage(F("in.QN2"), GainImage());
    ASSERT_EQ(Run(Statement(2, F("in.QN2"), F("out.QN2"))), 0);
    const std::vector<float> out = ReadImage(F("out.QN2"));
    EXPECT_NEAR(out[0], 100.0f, 1e-3);
    // The gain of 1.2 is still in the value; a corrected pixel would be 100.
    EXPECT_FLOAT_EQ(out[8], 120.0f);
    EXPECT_NE(Book().find("Columns 9 to 16: selected lines sum to 0, written uncorrected"),
              std::string::npos)
        << Book();
}

// A factor beyond the float range divides nothing: its column is written as read and
// named in the book (the lines of the second group nearly cancel, so its mean is tiny).
TEST_F(HighFluxTask, AFactorBeyondTheFloatRangeDividesNothing) {
    std::vector<float> ref = GainImage();
    // On each line the two large values cancel exactly and leave 1e-30. Over three selected lines
    // the group sums to 3e-30, its mean is 3.75e-31, and column 8 gets 8.7e38 / 3.75e-31, about
    // 2.3e69. The large pair stands before the tiny value because, added between them, it would be
    // lost to rounding.
    for (int y = 0; y < kLy; ++y)
        for (int x = 8; x < kLx; ++x)
            ref[static_cast<std::size_t>(y * kLx + x)] = x == 8 ? 2.9e38f : x == 9 ? -2.9e38f : x == 10 ? 1e-30f : 0.0f;
    WriteImage(F("ref.QN2"), ref);
    WriteImage(F("in.QN2"), GainImage());
    ASSERT_EQ(Run(Statement(2, F("in.QN2"), F("out.QN2"))), 0) << Errors().ErrorMessage;
    const std::vector<float> in = GainImage(), out = ReadImage(F("out.QN2"));
    // Column 11 sums to 0, so it has the factor 0 and is written as read too. Column 10 is left
    // out of this check because its factor, 3e-30 / 3.75e-31 = 8, is usable and divides it.
    for (int y = 0; y < kLy; ++y)
        for (int x : {8, 9, 11}) EXPECT_EQ(out[static_cast<std::size_t>(y * kLx + x)], in[static_cast<std::size_t>(y * kLx + x)]) << x;
    EXPECT_NEAR(out[0], 100.0f, 1e-3);
    for (const char* line : {"Column 9: correction factor beyond the float range, written uncorrected\n",
                             "Column 10: correction factor beyond the float range, written uncorrected\n"})
        EXPECT_NE(Book().find(line), std::string::npos) << Book();
}

TEST_F(HighFluxTask, RefusesWhatItCannotCorrectBeforeMakingAnyFile) {
    WriteImage(F("ref.QN2"), GainImage());
    WriteImage(F("in.QN2"), GainImage());
    WriteCube(F("in.QN3"), std::vector<float>(kLx * kLy * kLz, 1.0f));
    const std::string in = F("in.QN2"), cube = F("in.QN3"), out = F("out.QN2"), none = F("none.QN2");
    // The last error line carries the rule that was broken or the cause found in the file, so a
    // case fixes which check answered and not merely that the run failed.
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    } cases[] = {
        {Statement(4, in, out), {"Invalid number of dimensions", "nbdim=4", "Must be 2 (image) or 3 (cube)"}},
        {Statement(2, in, out, " ls=0 min=0.3 max=0.7"),
         {"Invalid periodic X pattern value", "ls=0", "Must be >0 and < image X size ..."}},
        {Statement(2, in, out, " ls=17 min=0.3 max=0.7"),
         {"Invalid periodic X pattern value", "ls=17", "Must be >0 and < image X size ..."}},
        {Statement(2, in, out, " ls=8 min=0.7 max=0.3"),
         {"Invalid MIN/MAX values", "min=0.70000 max=0.30000", "MIM must be < MAX !"}},
        {Statement(2, in, out, " ls=8 min=-0.1 max=0.3"),
         {"Invalid MIN or MAX value", "min=-0.10000 max=0.30000", "Must be >=0. and <=1. ..."}},
        {Statement(2, none, out),
         {"Error opening the 2D or 3D input data file", none, kOpenHintName}},
        {Statement(2, cube, out), {"Error opening the 2D or 3D input data file", cube, "Input file is not 2D !"}},
        {Statement(3, in, out), {"Error opening the 2D or 3D input data file", in, "Input file is not 3D !"}},
        {"SPEC_HIGH_FLUX fref=" + cube + " fin=" + in + " fout=" + out + " nbdim=2 ls=8 min=0.3 max=0.7 ;",
         {"Error opening the reference input data file", cube, "Input file is not 2D !"}},
        {Statement(2, in, F("no/dir/out.QN2")),
         {"Error creating the lambda output data 3D file", F("no/dir/out.QN2"), "No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ExpectFailure(c.statement, c.lines);
        // A check made after the output had been created could leave this file behind.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// ---- dialog model ----

TEST(HighFluxModel, RefusesInOrderAndBuildsTheStatement) {
    // The baseline that passes: the reference, input and output names, the cube flag, then ls, min
    // and max as edited text. The cases change one field of it, so a refusal can be traced to that
    // field.
    const HighFluxFields good{"R", "C", "O", true, "8", "0.3", "0.7"};
    struct Case {
        const char* what;
        void (*change)(HighFluxFields&);
        DialogRefusal refusal;
    } cases[] = {
        {"no reference", [](HighFluxFields& f) { f.fref.clear(); }, {kNamesNotKnown, "", ""}},
        {"blank in the output", [](HighFluxFields& f) { f.fout = "my O"; },
         {"SPACES are not allowed in file or directory names !", "my O", ""}},
        {"ls unreadable", [](HighFluxFields& f) { f.editLs = "x"; }, {"Invalid periodic X pattern field", "", ""}},
        {"ls 0", [](HighFluxFields& f) { f.editLs = "0"; },
         {"Invalid periodic X pattern value", "Must be >0 and < image X size ...", ""}},
        {"ls beyond lx", [](HighFluxFields& f) { f.editLs = "65"; },
         {"Invalid periodic X pattern value", "Must be >0 and < image X size ...", ""}},
        {"min unreadable", [](HighFluxFields& f) { f.editA = "a"; }, {"Invalid MIN field", "", ""}},
        {"min above 1", [](HighFluxFields& f) { f.editA = "1.5"; },
         {"Invalid MIN value", "Must be >=0. and <=1. ...", ""}},
        {"max unreadable", [](HighFluxFields& f) { f.editB = ""; }, {"Invalid MAX field", "", ""}},
        {"max negative", [](HighFluxFields& f) { f.editB = "-0.1"; },
         {"Invalid MAX value", "Must be >=0. and <=1. ...", ""}},
        {"min equal to max", [](HighFluxFields& f) { f.editA = "0.7"; },
         {"Invalid MIN/MAX values", "MIM must be < MAX !", ""}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, or the changes of earlier cases would add up and an earlier
        // check would answer first.
        HighFluxFields f = good;
        c.change(f);
        // 64 is the image width that ls is checked against, so 65 is the first value too large.
        // Equal min and max are refused as well, since no part of the ranking would lie between
        // them.
        EXPECT_EQ(test::RefusalOf(ExecuteHighFlux(f, 64)), c.refusal) << c.what;
    }
    const auto cube = ExecuteHighFlux(good, 64);
    ASSERT_TRUE(std::holds_alternative<HighFluxValues>(cube));
    EXPECT_EQ(BuildSpecHighFluxMacro(std::get<HighFluxValues>(cube)),
              "SPEC_HIGH_FLUX fref=R fin=C fout=O nbdim=3 ls=8 min=0.30000 max=0.70000 ;");
    HighFluxFields image = good;
    image.cube = false;
    // The limits themselves are accepted: a pattern as wide as the image, a min of 0 and a max of
    // 1. The numbers are written with five decimals however they were typed.
    image.editLs = "64";
    image.editA = "0";
    image.editB = "1";
    EXPECT_EQ(BuildSpecHighFluxMacro(std::get<HighFluxValues>(ExecuteHighFlux(image, 64))),
              "SPEC_HIGH_FLUX fref=R fin=C fout=O nbdim=2 ls=64 min=0.00000 max=1.00000 ;");

    EXPECT_EQ(HighFluxRecommendation(512), "8 or 512 recommended");
    // Lower case passes here, whereas the LAMBDA and MONORV output checks refuse it. The second
    // argument selects the extension asked for, .QN3 for a cube and .QN2 for an image.
    EXPECT_FALSE(CheckHighFluxOutput("/d/out.qn3", true));
    EXPECT_EQ(CheckHighFluxOutput("/d/out.QN2", true)->line1, "The data output file must have .QN3 extension");
    EXPECT_EQ(CheckHighFluxOutput("/d/out.QN3", false)->line1, "The data output file must have .QN2 extension");
}

}  // namespace
}  // namespace qnw
