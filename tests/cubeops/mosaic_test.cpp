// B17 mosaic: the dialog model's refusals and statements, the value rule, and the body on
// tiny images and cubes (placing, clipping at the edges, superimposing, failures).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_table.h"
#include "cubeops/mosaic_ops.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

constexpr float N = kNullValue;

MosaicFields Filled() {
    MosaicFields f;
    f.mosaicName = "/d/m.QN2";
    f.addedName = "/d/a.QN2";
    f.outputName = "/d/o.QN2";
    f.editLx = "512";
    f.editLy = "512";
    f.editLz = "32";
    return f;
}

TEST(MosaicModel, RefusesInOrder) {
    struct Case {
        void (*change)(MosaicFields&);
        const char* message;
    };
    const Case cases[] = {
        {[](MosaicFields& f) { f.addedName.clear(); }, "Input or output data file is not known"},
        {[](MosaicFields& f) { f.editA = "x"; }, nullptr},  // replace mode does not read A
        {[](MosaicFields& f) { f.replace = false; f.editA = "x"; }, "Invalid \"A\" value"},
        {[](MosaicFields& f) { f.replace = false; f.editB = ""; }, "Invalid \"B\" value"},
        {[](MosaicFields& f) { f.replace = false; f.editNull = "n"; }, "Invalid \"TRANSPARENT\" value"},
        {[](MosaicFields& f) { f.editX = "a"; f.editY = "b"; }, "Invalid \"X\" value"},
        {[](MosaicFields& f) { f.editY = "b"; }, "Invalid \"Y\" value"},
        {[](MosaicFields& f) { f.editLx = ""; }, "Invalid \"LX\" value"},
        {[](MosaicFields& f) { f.editLy = "?"; }, "Invalid \"LY\" value"},
        {[](MosaicFields& f) { f.editLz = "z"; }, "Invalid \"LZ\" value"},
    };
    for (const Case& c : cases) {
        MosaicFields f = Filled();
        c.change(f);
        const auto outcome = ExecuteMosaic(f);
        if (!c.message) {
            EXPECT_TRUE(std::holds_alternative<MosaicValues>(outcome));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<DialogRefusal>(outcome)) << c.message;
        EXPECT_EQ(std::get<DialogRefusal>(outcome).line1, c.message);
    }
    MosaicFields blank = Filled();
    blank.outputName = "/d/o ut.QN2";
    EXPECT_TRUE(std::holds_alternative<DialogRefusal>(ExecuteMosaic(blank)));
}

TEST(MosaicModel, StatementsAreByteExact) {
    MosaicFields f = Filled();
    f.editX = "-9";
    EXPECT_EQ(BuildMosaicMacro(std::get<MosaicValues>(ExecuteMosaic(f))),
              "MOSAIC fin1=/d/m.QN2 fin2=/d/a.QN2 fout=/d/o.QN2 mode=0 x0=-9 y0=1 lx=512 ly=512 "
              "lz=32 ;");
    f.replace = false;
    f.editA = "0.25";
    EXPECT_EQ(BuildMosaicMacro(std::get<MosaicValues>(ExecuteMosaic(f))),
              "MOSAIC fin1=/d/m.QN2 fin2=/d/a.QN2 fout=/d/o.QN2 mode=1 a=0.25          "
              "b=0.5           c=-3.1E+38      x0=-9 y0=1 lx=512 ly=512 lz=32 ;");
    EXPECT_FALSE(CheckMosaicOutputExtension("/d/o.qn3"));
    EXPECT_FALSE(CheckMosaicOutputExtension("/d/o.QN2"));
    EXPECT_EQ(CheckMosaicOutputExtension("/d/o.txt")->line1,
              "The data output file must have .QN2 or .QN3 extension");
}

TEST(MosaicValueRule, ReplaceAndSuperimpose) {
    EXPECT_EQ(MosaicValue(0, 4, 8, 1, 1, 0), 8);
    EXPECT_EQ(MosaicValue(0, 4, -3.2e38f, 1, 1, 0), N);
    EXPECT_EQ(MosaicValue(1, 4, 8, 0.5f, 0.5f, N), 3);    // overlap
    EXPECT_EQ(MosaicValue(1, N, 8, 0.5f, 0.5f, N), 4);    // mosaic null
    EXPECT_EQ(MosaicValue(1, 4, N, 0.5f, 0.5f, N), 2);    // added transparent null
    EXPECT_EQ(MosaicValue(1, N, N, 0.5f, 0.5f, N), N);
    EXPECT_EQ(MosaicValue(1, 4, 7, 0.5f, 0.5f, 7), 2);    // added equal to c
    EXPECT_EQ(MosaicValue(1, N, 7, 0.5f, 0.5f, 7), N);
    EXPECT_EQ(MosaicValue(1, 4, N, 0.5f, 0.5f, 0), 2);    // added null, not transparent
}

constexpr int kLx = 4, kLy = 3, kLz = 2;

class MosaicTask : public test::TaskTest {
protected:
    MosaicTask() : TaskTest(kLx, kLy, kLz, {{"MOSAIC", RunMosaic}}) {}

    // Adds file a to mosaic m into o with the given keys.
    int Mosaic(const std::string& keys) {
        return Run("MOSAIC fin1=" + F("m") + " fin2=" + F("a") + " fout=" + F("o") + " " + keys + " ;");
    }
    std::vector<float> Output(int wantKind) { return ReadValues(F("o"), wantKind); }
};

TEST_F(MosaicTask, PlacesAnImageWithClippingInBothModes) {
    WriteImage(F("m"), std::vector<float>(kLx * kLy, 4));
    test::WriteImageFile(F("a"), 2, 2, {8, N, 8, 8});
    struct Case {
        const char* keys;
        std::vector<float> out;
    };
    const Case cases[] = {
        {"mode=0 x0=1 y0=1 lx=2 ly=2 lz=1", {8, N, 4, 4, 8, 8, 4, 4, 4, 4, 4, 4}},
        // Superimposed with A = B = 0.5: outside 2, overlap 3, transparent null 2.
        {"mode=1 a=0.5 b=0.5 c=-3.1E+38 x0=2 y0=2 lx=2 ly=2 lz=1",
         {2, 2, 2, 2, 2, 3, 2, 2, 2, 3, 3, 2}},
        // The first added column falls left of the mosaic, the last row below it.
        {"mode=0 x0=0 y0=3 lx=2 ly=2 lz=1", {4, 4, 4, 4, 4, 4, 4, 4, N, 4, 4, 4}},
        // Wholly outside: the copy alone.
        {"mode=0 x0=9 y0=1 lx=2 ly=2 lz=1", std::vector<float>(kLx * kLy, 4)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Mosaic(c.keys), 0) << c.keys << Errors().ErrorMessage;
        EXPECT_EQ(Output(2), c.out) << c.keys;
    }
}

TEST_F(MosaicTask, SumsBeyondTheFloatRangeAreCountedNulls) {
    std::vector<float> m(kLx * kLy, 4);
    m[0] = 1e-38f;  // 3e38 x 1e-38 stays a number
    WriteImage(F("m"), m);
    test::WriteImageFile(F("a"), 2, 2, {8, N, 8, 8});
    ASSERT_EQ(Mosaic("mode=1 a=3E38 b=3E38 c=-3.1E+38 x0=2 y0=2 lx=2 ly=2 lz=1"), 0) << Errors().ErrorMessage;
    const std::vector<float> out = Output(2);
    EXPECT_NEAR(out[0], 3.0f, 1e-5f);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i], N) << i;
    // The book counts the nulls the output holds, though the rows under the added image
    // are written twice, copied and then combined.
    EXPECT_NE(Book().find("Non-finite values written as null: 11\n"), std::string::npos) << Book();
}

// An overlap is a mean of two values formed in double: 3e38 over 3e38 stays 3e38, and the
// scaled copy of the mosaic rounds once too.
TEST_F(MosaicTask, AnOverlapNearTheFloatRangeKeepsItsMean) {
    EXPECT_EQ(MosaicValue(1, 3e38f, 3e38f, 1, 1, N), 3e38f);
    EXPECT_EQ(MosaicValue(1, -2.9e38f, -2.8e38f, 1, 1, N), static_cast<float>((static_cast<double>(-2.9e38f) - 2.8e38f) / 2));
    EXPECT_EQ(MosaicScaled(1, 2e38f, 1.5f), 3e38f);
    EXPECT_TRUE(std::isinf(MosaicScaled(1, 3e38f, 2)));  // beyond: the writer's counted null
    std::vector<float> m(kLx * kLy, 3e38f);
    WriteImage(F("m"), m);
    test::WriteImageFile(F("a"), 1, 1, {3e38f});
    ASSERT_EQ(Mosaic("mode=1 a=1 b=1 c=-3.1E+38 x0=2 y0=2 lx=1 ly=1 lz=1"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(Output(2), m);
    WriteCube(F("m"), std::vector<float>(kLx * kLy * kLz, 3e38f));
    test::WriteCubeFile(F("a"), 1, 1, kLz, {3e38f, 3e38f});
    ASSERT_EQ(Mosaic("mode=1 a=1 b=1 c=-3.1E+38 x0=2 y0=2 lx=1 ly=1 lz=2"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(Output(3), std::vector<float>(kLx * kLy * kLz, 3e38f));
}

// The output is judged as it ends: a copy that held a value, then overwritten by the placed
// null, leaves nothing, and the run fails; likewise for a cube.
TEST_F(MosaicTask, AnOutputLeftWithoutValueFailsWhateverTheCopyHeld) {
    SetSize(2, 1, 1);
    test::WriteImageFile(F("m"), 2, 1, {7, N});
    test::WriteImageFile(F("a"), 1, 1, {N});
    ASSERT_EQ(Mosaic("mode=0 x0=1 y0=1 lx=1 ly=1 lz=1"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Nothing found: no usable value in the output data file");
    EXPECT_FALSE(std::filesystem::exists(F("o")));
    test::WriteImageFile(F("a"), 1, 1, {5});
    ASSERT_EQ(Mosaic("mode=0 x0=1 y0=1 lx=1 ly=1 lz=1"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(Output(2), (std::vector<float>{5, N}));
    SetSize(2, 1, 2);
    test::WriteCubeFile(F("m"), 2, 1, 2, {7, 7, N, N});
    test::WriteCubeFile(F("a"), 1, 1, 2, {N, N});
    ASSERT_EQ(Mosaic("mode=0 x0=1 y0=1 lx=1 ly=1 lz=2"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Nothing found: no usable value in the output data file");
}

// Values null in the output are counted once, however often their row was written.
TEST_F(MosaicTask, TheBookCountsTheNullsTheOutputHoldsNotTheWrites) {
    SetSize(4, 1, 1);
    test::WriteImageFile(F("m"), 4, 1, {3e38f, 3e38f, 3e38f, 1});
    test::WriteImageFile(F("a"), 2, 1, {1, 1});
    // Scaled by 2 the copy overflows at three places; the placed pair overwrites two of
    // them with (2 x 3e38 + 1) / 2 = 3e38, leaving one counted null.
    ASSERT_EQ(Mosaic("mode=1 a=2 b=1 c=-3.1E+38 x0=1 y0=1 lx=2 ly=1 lz=1"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(Output(2), (std::vector<float>{3e38f, 3e38f, N, 2}));
    EXPECT_NE(Book().find("Non-finite values written as null: 1\n"), std::string::npos) << Book();
}

TEST_F(MosaicTask, CubesCombineEveryChannelWithTheUnscaledMosaic) {
    std::vector<float> m(kLx * kLy * kLz, 4);
    m[2 * (1 * kLx + 1)] = N;  // pixel (1,1), channel 1
    WriteCube(F("m"), m);
    // 11 columns wide: with x0 = -9 only its column 10 (counted from 0) lands, on column 0.
    std::vector<float> a(11 * 2 * kLz, 1);
    a[2 * 10] = 8;
    a[2 * 10 + 1] = N;
    a[2 * (11 + 10)] = 8;
    test::WriteCubeFile(F("a"), 11, 2, kLz, a);
    ASSERT_EQ(Mosaic("mode=1 a=0.5 b=0.5 c=-3.1E+38 x0=-9 y0=1 lx=11 ly=2 lz=2"), 0)
        << Errors().ErrorMessage;
    std::vector<float> want(kLx * kLy * kLz, 2);
    want[2 * (1 * kLx + 1)] = N;  // null kept by the copy
    want[0] = 3;                  // (4*0.5 + 8*0.5)/2
    want[1] = 2;                  // transparent
    want[2 * kLx] = 3;
    want[2 * kLx + 1] = 1.25f;    // (0.5*4 + 0.5*1)/2
    EXPECT_EQ(Output(3), want);
    // Over a null mosaic value the added value comes in with B.
    test::WriteCubeFile(F("a"), 1, 1, kLz, {8, 6});
    ASSERT_EQ(Mosaic("mode=1 a=0.5 b=0.5 c=-3.1E+38 x0=2 y0=2 lx=1 ly=1 lz=2"), 0);
    const std::vector<float> out = Output(3);
    EXPECT_EQ(out[2 * (kLx + 1)], 4);
    EXPECT_EQ(out[2 * (kLx + 1) + 1], 2.5f);
}

TEST_F(MosaicTask, FailuresStopBeforeAnythingIsLost) {
    WriteImage(F("m"), std::vector<float>(kLx * kLy, 4));
    // No added file yet.
    ASSERT_EQ(Mosaic("mode=0 x0=1 y0=1 lx=2 ly=2 lz=1"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Error opening adding the reference data file");
    EXPECT_EQ(Errors().ErrorFile, F("a"));
    // An added file whose size does not fit lx and ly is refused before any output exists.
    test::WriteImageFile(F("a"), 2, 2, {1, 2, 3, 4});
    ASSERT_EQ(Mosaic("mode=0 x0=1 y0=1 lx=3 ly=2 lz=1"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Error reading the 2D added mosaic data file");
    EXPECT_FALSE(std::filesystem::exists(F("o")));
    // The output over the mosaic would destroy it.
    run_ = env_.Attach(0, "MOSAIC fin1=" + F("m") + " fin2=" + F("a") + " fout=" + F("m") +
                              " mode=0 x0=1 y0=1 lx=2 ly=2 lz=1 ;");
    ASSERT_EQ(ParseTaskStatement(*run_), kParseFileRefused);
    EXPECT_EQ(CloseRunFiles(*run_), 0);
    EXPECT_EQ(Errors().ErrorMessage, "The output file is also an input file of the task");
    ModifyCurrentParameters([](ParameterSet& s) { s.lx = kLx + 1; });
    ASSERT_EQ(Mosaic("mode=0 x0=1 y0=1 lx=2 ly=2 lz=1"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Error opening mosaic input added data file");
}

}  // namespace
}  // namespace qnw
