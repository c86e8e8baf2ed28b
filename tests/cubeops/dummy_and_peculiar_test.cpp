// H03 FILL_DUMMY and H05 PECULIAR_CORR: the dialog models and statements, the spectrum
// correction, and the task bodies on tiny images and cubes.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "common/file_table.h"
#include "common/text_utils.h"
#include "cubeops/dummy_file_ops.h"
#include "cubeops/peculiar_corr_ops.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Follows two operations from the typed fields to the finished file. The Execute functions turn
// fields into a refusal or into values, and the Build functions turn those values into the
// statement that a task body runs. CorrectPeculiarSpectrum is checked first on single spectra
// through Corrected; the cube test then uses Corrected for its expected values, so it relies on
// those earlier checks. Null values run through all these steps and must come out as exact nulls.
constexpr float N = kNullValue;

using test::RefusalOf;

// ---- dialog models and statements ----

TEST(FillDummyModel, RefusalsAndStatements) {
    const std::string out = "/obs/blank.QN3";
    struct Case {
        FillDummyFields fields;
        DialogRefusal refusal;
    };
    // The last five cases have a good name and a bad value. 1e39 fits a double but not a float,
    // whose limit is about 3.4e38, and C's number parsing accepts "nan" and "-inf", so being
    // readable as a number is not enough.
    const Case cases[] = {
        {{"", "1", false}, {"Output data file is not known", "", ""}},
        {{"/obs/my blank.QN3", "1", false},
         {"SPACES are not allowed in file or directory names !", "/obs/my blank.QN3", ""}},
        {{out, "", false}, {"Invalid filling value", "", ""}},
        {{out, "abc", false}, {"Invalid filling value", "", ""}},
        {{out, "1e39", false}, {"Invalid filling value", "", ""}},  // beyond a float
        {{out, "nan", false}, {"Invalid filling value", "", ""}},
        {{out, "-inf", true}, {"Invalid filling value", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusalOf(ExecuteFillDummy(c.fields)), c.refusal) << c.fields.editValue;

    struct Statement {
        FillDummyFields fields;
        const char* text;
    };
    // The third field chooses an image (nbdim=2) or a cube (nbdim=3). Text after a leading number
    // is ignored, so " 2.5xyz" gives 2.5. Values keep seven significant digits, 123456789 becoming
    // 1.234568E+08, and are padded with blanks that belong to the expected text.
    const Statement statements[] = {
        {{out, "0.", false}, "FILL_DUMMY fout=/obs/blank.QN3 nbdim=3 value=0             ;"},
        {{out, " 2.5xyz", true}, "FILL_DUMMY fout=/obs/blank.QN3 nbdim=2 value=2.5           ;"},
        {{out, kFillDummyNullText, false},
         "FILL_DUMMY fout=/obs/blank.QN3 nbdim=3 value=-3.1E+38      ;"},
        {{out, "123456789", false},
         "FILL_DUMMY fout=/obs/blank.QN3 nbdim=3 value=1.234568E+08  ;"},
    };
    for (const Statement& s : statements)
        EXPECT_EQ(BuildFillDummyMacro(std::get<FillDummyValues>(ExecuteFillDummy(s.fields))),
                  s.text);

    // An empty result means that the name is accepted; the extension is compared without regard to
    // upper or lower case.
    EXPECT_FALSE(CheckFillDummyOutput("/obs/a.qn2"));
    EXPECT_FALSE(CheckFillDummyOutput("/obs/a.Qn3"));
    EXPECT_EQ(CheckFillDummyOutput("/obs/a.QN4"),
              (DialogRefusal{"The data output file must have .QN2 or .QN3 extension", "/obs/a.QN4",
                             ""}));
}

TEST(PeculiarCorrModel, RefusalsAndStatements) {
    EXPECT_EQ(RefusalOf(ExecutePeculiarCorr({"/obs/in.QN3", "", false})),
              (DialogRefusal{"Input or output data file is not known", "", ""}));
    EXPECT_EQ(RefusalOf(ExecutePeculiarCorr({"", "/obs/out.QN3", true})).line1,
              "Input or output data file is not known");
    // The blank is in the directory part, which counts as much as one in the file name; the second
    // line repeats the offending path.
    EXPECT_EQ(RefusalOf(ExecutePeculiarCorr({"/obs/in.QN3", "/o b/out.QN3", true})),
              (DialogRefusal{"SPACES are not allowed in file or directory names !", "/o b/out.QN3",
                             ""}));
    // The flag and the key run opposite ways: true gives oper=0, the shift, and false gives
    // oper=1, the interpolation.
    auto values = std::get<PeculiarCorrValues>(ExecutePeculiarCorr({"/a/i.QN3", "/a/o.QN3", true}));
    EXPECT_EQ(BuildPeculiarCorrMacro(values), "PECULIAR_CORR fin=/a/i.QN3 fout=/a/o.QN3 oper=0 ;");
    values = std::get<PeculiarCorrValues>(ExecutePeculiarCorr({"/a/i.QN3", "/a/o.QN3", false}));
    EXPECT_EQ(BuildPeculiarCorrMacro(values), "PECULIAR_CORR fin=/a/i.QN3 fout=/a/o.QN3 oper=1 ;");
}

// ---- the spectrum correction ----

std::vector<float> Channels(int lz) {
    std::vector<float> v;
    // Squares grow by 3, 5, 7 and so on, so a value taken from the wrong neighbour shows up as a
    // different number.
    for (int k = 1; k <= lz; ++k) v.push_back(static_cast<float>(k * k));  // 1-based k squared
    return v;
}

std::vector<float> Corrected(int oper, const std::vector<float>& in) {
    // The output must have the input's size before the call. It starts at -1, which does not occur
    // among the squares, so a channel left unwritten is noticed.
    std::vector<float> out(in.size(), -1.0f);
    CorrectPeculiarSpectrum(oper, in, out);
    return out;
}

TEST(PeculiarCorrection, ShiftMovesTheSecondHalfDownAndClosesWithAMean) {
    const std::vector<float> in = Channels(24);
    const std::vector<float> out = Corrected(0, in);
    // 1-based: channels 1..11 stay, 13..24 move to 12..23, 24 is the mean of 1 and 23.
    for (int c = 1; c <= 11; ++c) EXPECT_EQ(out[c - 1], in[c - 1]) << c;
    // Since c counts from 1, in[c] is the next channel: output channel 12 receives 13 * 13 = 169,
    // and input channel 12 is dropped.
    for (int c = 12; c <= 23; ++c) EXPECT_EQ(out[c - 1], in[c]) << c;
    // Input channel 24 has moved to output channel 23, so this is the mean of the corrected
    // channels 1 and 23: (1 + 576) / 2 = 288.5.
    EXPECT_EQ(out[23], (in[0] + in[23]) * 0.5f);
}

TEST(PeculiarCorrection, InterpolationWeightsGrowFromTheMiddleToTheEnd) {
    const float c = 0.6612245f;
    for (int lz : {24, 25}) {
        const int h = lz / 2;  // 12 for both
        const std::vector<float> in = Channels(lz);
        const std::vector<float> out = Corrected(1, in);
        // Channels before index h - 1 are copied bit for bit, hence the exact comparison.
        for (int k = 0; k < h - 1; ++k) EXPECT_EQ(out[k], in[k]) << lz << " " << k;
        for (int k = h - 1; k < lz; ++k) {
            // The weight of a channel's own value is c at index h and would reach 1 at index lz,
            // one past the end. The loop starts one channel before h, where k - h is -1 and the
            // weight lies slightly below c.
            const float w = c + (1.0f - c) * static_cast<float>(k - h) / static_cast<float>(lz - h);
            // The last channel has no successor and is mixed with the first one, as if the scan
            // were a ring.
            const float next = k + 1 == lz ? in[0] : in[k + 1];
            EXPECT_FLOAT_EQ(out[k], (1.0f - w) * next + w * in[k]) << lz << " " << k;
        }
    }
    // lz 24: channel 12 (1-based) just below the middle weight, channel 13 at it, and
    // channel 24 mixed with channel 1.
    const std::vector<float> in = Channels(24);
    const std::vector<float> out = Corrected(1, in);
    // About 0.6330, so channel 12 becomes 144 + 0.3670 * 25, about 153.2.
    const float w12 = c - (1.0f - c) / 12.0f;
    EXPECT_FLOAT_EQ(out[11], (1.0f - w12) * in[12] + w12 * in[11]);
    EXPECT_FLOAT_EQ(out[12], (1.0f - c) * in[13] + c * in[12]);
    // About 0.9718, so channel 24 becomes 576 - 0.0282 * 575, about 559.8.
    const float w24 = c + (1.0f - c) * 11.0f / 12.0f;
    EXPECT_FLOAT_EQ(out[23], (1.0f - w24) * in[0] + w24 * in[23]);
    // In a scan of 2^20 channels the first channel weighs less than 1e-6 in the last one:
    // a null there counts as zero and drops nothing.
    std::vector<float> long_scan(std::size_t{1} << 20, 5.0f);
    // Its weight in the last channel is about 0.3388 / 524288 = 6.5e-7. Multiplied into a null of
    // the order of 1e38 even that would swamp the 5, so the null has to be left out of the sum.
    long_scan[0] = kNullValue;
    EXPECT_EQ(Corrected(1, long_scan).back(), 5.0f);
}

TEST(PeculiarCorrection, OtherOperationsShortSpectraAndNullsStaySound) {
    const std::vector<float> in = Channels(6);
    EXPECT_EQ(Corrected(7, in), in);  // an unknown operation copies
    EXPECT_EQ(Corrected(0, {5.0f}), std::vector<float>{5.0f});
    EXPECT_EQ(Corrected(1, {5.0f}), std::vector<float>{5.0f});
    // With two channels the first takes the value 2 before the mean is formed, so the last is (2 +
    // 2) / 2. The mean of the input values would be 1.5: the closing step reads the corrected
    // spectrum.
    EXPECT_EQ(Corrected(0, {1.0f, 2.0f}), (std::vector<float>{2.0f, 2.0f}));
    // A null mixed in gives a null, never a huge value or an infinity.
    std::vector<float> withNulls = {N, 2, 3, 4, 5, N};
    const std::vector<float> shifted = Corrected(0, withNulls);
    // With six channels, 1 and 2 stay and 4 to 6 move down by one, which brings the last null to
    // channel 5. Channel 6 is the mean of two nulls and stays null.
    EXPECT_EQ(shifted, (std::vector<float>{N, 2, 4, 5, N, N}));
    const std::vector<float> mixed = Corrected(1, withNulls);
    // This null is copied, not mixed: index 0 lies before the interpolated part, which starts at
    // index 2.
    EXPECT_EQ(mixed[0], N);
    EXPECT_EQ(mixed[1], 2.0f);
    EXPECT_EQ(mixed[4], N);  // mixes with channel 6, null
    EXPECT_EQ(mixed[5], N);
    // Channels 3 and 4 are both valid, so the mixing goes on between the nulls: the weight is
    // about 0.548 and the result about 3.45.
    EXPECT_GT(mixed[2], 3.0f);
}

// ---- task bodies ----

constexpr int kLx = 3, kLy = 2, kLz = 4;

// Gives the base fixture the cube size and the task body for each statement name, so a test can
// start a task from its statement text as a user's macro would.
class DummyAndPeculiarTasks : public test::TaskTest {
protected:
    DummyAndPeculiarTasks()
        : TaskTest(kLx, kLy, kLz, {{"FILL_DUMMY", RunFillDummy}, {"PECULIAR_CORR", RunPeculiarCorr}}) {}
};

TEST_F(DummyAndPeculiarTasks, FillDummyWritesEveryValueOfAnImageOrACube) {
    struct Case {
        FillDummyFields fields;
        int kind;
        float value;
        const char* info;
    };
    const Case cases[] = {
        {{F("img.QN2"), "2.5", true}, kDataKindImage, 2.5f,
         "-> 2D file\n-> Filling value 2.5          \n"},
        {{F("cube.qn3"), kFillDummyNullText, false}, kDataKindCube, N,
         "-> 3D file\n-> Filling value -3.1E+38     \n"},
    };
    for (const Case& c : cases) {
        // The statement comes from the dialog's own functions, so writer and task are checked
        // against each other. The null in particular has to survive as text and be read back as
        // exactly kNullValue.
        const std::string statement =
            BuildFillDummyMacro(std::get<FillDummyValues>(ExecuteFillDummy(c.fields)));
        ASSERT_EQ(Run(statement), 0) << statement << " " << Errors().ErrorMessage;
        const std::vector<float> values = ReadValues(c.fields.outputName, c.kind);
        // An image holds 3 * 2 = 6 values and the cube 24, so a file with too few or too many
        // values fails as well.
        const std::size_t count = kLx * kLy * (c.kind == kDataKindCube ? kLz : 1);
        EXPECT_EQ(values, std::vector<float>(count, c.value)) << statement;
        EXPECT_EQ(Info(), "=> Fill dummy files <=\n-> Output file : " + c.fields.outputName + "\n" +
                              c.info);
        EXPECT_NE(Book().find("Correct end"), std::string::npos);
    }
}

TEST_F(DummyAndPeculiarTasks, FillDummyFailures) {
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    const Case cases[] = {
        {"FILL_DUMMY fout=" + F("x.QN3") + " nbdim=4 value=1 ;",
         {"Invalid number of dimensions", "nbdim=4", "nbdim is 2 (image) or 3 (cube)"}},
        {"FILL_DUMMY fout=" + F("no/dir/x.QN3") + " nbdim=3 value=1 ;",
         {"Error creating the output data file", F("no/dir/x.QN3"), "No such file or directory"}},
    };
    for (const Case& c : cases) ExpectFailure(c.statement, c.lines);
    // The first case names this file: the number of dimensions has to be refused before the output
    // is created.
    EXPECT_FALSE(FileExists(F("x.QN3")));
}

TEST_F(DummyAndPeculiarTasks, PeculiarCorrectsEverySpectrumInFileOrder) {
    std::vector<float> cube;
    // Each pixel's spectrum is 0, 1, 4, 9 plus ten times its index. The ranges do not overlap, so
    // spectra written in the wrong order are noticed.
    for (int p = 0; p < kLx * kLy; ++p)
        for (int k = 0; k < kLz; ++k) cube.push_back(10.0f * p + static_cast<float>(k * k));
    for (int oper : {0, 1}) {
        WriteCube(F("in.QN3"), cube, oper == 1);
        ASSERT_EQ(Run("PECULIAR_CORR fin=" + F("in.QN3") + " fout=" + F("out.QN3") +
                      " oper=" + std::to_string(oper) + " ;"),
                  0)
            << Errors().ErrorMessage;
        std::vector<float> expected;
        // Steps from spectrum to spectrum, since the kLz channels of a pixel lie next to each
        // other in the file.
        for (std::size_t i = 0; i < cube.size(); i += kLz) {
            const std::vector<float> in(cube.begin() + i, cube.begin() + i + kLz);
            const std::vector<float> out = Corrected(oper, in);
            expected.insert(expected.end(), out.begin(), out.end());
        }
        EXPECT_EQ(ReadCube(F("out.QN3")), expected) << oper;
        EXPECT_NE(Book().find("oper=" + std::to_string(oper)), std::string::npos) << Book();
    }
    // Describes the last run. The text does not name the operation, so one check after the loop is
    // enough.
    EXPECT_EQ(Info(), "=> Correction Doderudu <=\n-> 3D input data file  : " + F("in.QN3") +
                          "\n-> 3D output data file : " + F("out.QN3") + "\n");
}

TEST_F(DummyAndPeculiarTasks, PeculiarFailures) {
    WriteCube(F("in.QN3"), std::vector<float>(kLx * kLy * kLz, 1.0f));
    WriteImage(F("img.QN2"), std::vector<float>(kLx * kLy, 1.0f));
    const std::string in = F("in.QN3"), out = F("out.QN3");
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    // An image as input shares its first line with a missing file; the third line tells the two
    // apart.
    const Case cases[] = {
        {"PECULIAR_CORR fin=" + F("none.QN3") + " fout=" + out + " oper=1 ;",
         {"Error opening the 3D input data file", F("none.QN3"), kOpenHintName}},
        {"PECULIAR_CORR fin=" + F("img.QN2") + " fout=" + out + " oper=1 ;",
         {"Error opening the 3D input data file", F("img.QN2"), "The file is 2D (an image)"}},
        {"PECULIAR_CORR fin=" + in + " fout=" + F("no/dir/o.QN3") + " oper=0 ;",
         {"Error creating the lambda output data 3D file", F("no/dir/o.QN3"), "No such file or directory"}},
    };
    for (const Case& c : cases) ExpectFailure(c.statement, c.lines);
    // The first two cases name this output, so it proves that the input is checked before anything
    // is created; the third fails on a path of its own.
    EXPECT_FALSE(FileExists(out));
}

}  // namespace
}  // namespace qnw
