// B05-B07 task bodies on tiny images and cubes: what they write, where the mask and the
// nulls leave values alone, their books and information files, and how they fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_table.h"
#include "common/text_utils.h"
#include "cubeops/arithmetic_ops.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Runs complete task statements on small files and compares the values read back, the book, the
// information file and the error lines with expected ones. Each test writes its inputs, runs a
// statement naming them and reads the output again, mostly through the fixture's helpers. Images
// hold 3 x 2 values with x running fastest. Cubes hold 12 values with the two channels of a pixel
// side by side, so channel k of pixel (x, y), all counted from 1, is at index ((y-1)*3 + x-1)*2 +
// k-1. The last test drives a run step by step in order to break it midway.
constexpr int kLx = 3, kLy = 2, kLz = 2;
constexpr float N = kNullValue;

class ArithmeticTasks : public test::TaskTest {
protected:
    // The table links the first word of a statement to the task body that runs it, so a statement
    // can only name one of these three tasks.
    ArithmeticTasks()
        : TaskTest(kLx, kLy, kLz, {{"ARITHM", RunArithm}, {"ARITHM2", RunArithm2}, {"ARITHM3", RunArithm3}}) {}
};

// Each line is looked for on its own anywhere in the book, so neither their order nor other text
// matters. The whole book is printed when one is missing.
void ExpectBookHas(const std::string& book, std::initializer_list<const char*> lines) {
    for (const char* line : lines) EXPECT_NE(book.find(line), std::string::npos) << line << "\n" << book;
}

TEST_F(ArithmeticTasks, ArithmOnAnImageKeepsNullAndMaskedValues) {
    // With F2 = 2*F1 - 1, columns 1 and 2 become 1, 3 and 7, 9. Column 3 keeps its null and its 6,
    // where an unmasked 6 would have become 11.
    WriteImage(F("in.QN2"), {1, 2, N, 4, 5, 6}, true);
    // Inner box x 1..2: column 3 is masked and keeps its values.
    ASSERT_EQ(Run("ARITHM fin=" + F("in.QN2") + " fout=" + F("out.QN2") +
                  " oper=0 a=2 b=-1 maski_x1=1 maski_y1=1 maski_x2=2 maski_y2=2 ;"),
              0)
        << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("out.QN2"), 2), (std::vector<float>{1, 3, N, 7, 9, 6}));
    // The information file is compared whole, with six decimals for the constants, whereas the
    // book prints the same constants in a wider field without them.
    EXPECT_EQ(Info(), "=> Arithmetic operation <=\n-> Input file  : " + F("in.QN2") +
                          "\n-> Output file : " + F("out.QN2") +
                          "\n-> Fct operation: F2 = A * F1 + B\n-> a=2.000000\n-> b=-1.000000\n");
    ExpectBookHas(Book(), {"Files are 2D  [F1=input, F2=output]", "Operation : F2 = A * F1 + B",
                           "with a=           2 and b=          -1", "Correct end"});
}

TEST_F(ArithmeticTasks, ArithmSetToNullBlanksTheMaskedRegionOfACubeWhateverTheOutputName) {
    std::vector<float> v = test::Ramp(kLx * kLy * kLz, 1);
    // Index 3 is channel 2 of the second pixel. It is null before the first run and must also stay
    // null in the logarithm run below.
    v[3] = N;
    WriteCube(F("in.QN3"), v);
    // The kind follows the input, even under a .QN2 name.
    ASSERT_EQ(Run("ARITHM fin=" + F("in.QN3") + " fout=" + F("out.QN2") +
                  " oper=5 a=-3.1E+38 b=0 maskc_k1=2 maskc_k2=2 ;"),
              0)
        << Errors().ErrorMessage;
    // Channel 2 of every pixel is blanked; channel 1 is masked and kept.
    EXPECT_EQ(ReadValues(F("out.QN2"), 3), (std::vector<float>{1, N, 3, N, 5, N, 7, N, 9, N, 11, N}));
    ExpectBookHas(Book(), {"Files are 3D  [F1=input, F2=output]", "Operation : F2 = A"});

    // Without mask keys the whole cube is processed. The input runs from 1 to 12, so index 0 gives
    // log10(1) = 0 and index 9 gives log10(10) = 1.
    ASSERT_EQ(Run("ARITHM fin=" + F("in.QN3") + " fout=" + F("log.QN3") + " oper=1 a=1 b=0 ;"), 0);
    const std::vector<float> logs = ReadValues(F("log.QN3"), 3);
    EXPECT_FLOAT_EQ(logs[0], 0.0f);
    EXPECT_FLOAT_EQ(logs[9], 1.0f);
    EXPECT_EQ(logs[3], N);
}

// Every operation whose result can leave the float range, on a value that makes it do so
// and on one that does not: the overflow is written null, never the largest float, and the
// book counts it; the other value is the plain result.
TEST_F(ArithmeticTasks, AResultBeyondTheFloatRangeIsWrittenNullAndCounted) {
    // Only the first pixel is large enough to overflow, and the second holds 1 so that the plain
    // result is easy to follow.
    WriteImage(F("f1.QN2"), {1e38f, 1, 2, 3, 4, 5}, true);
    // As a divisor, 7e-45 pushes the quotient of the first pixel out of the float range without
    // being zero, which would take the division by 0 rule instead.
    WriteImage(F("tiny.QN2"), {7e-45f, 1, 1, 1, 1, 1}, true);
    WriteImage(F("big.QN2"), {3e38f, 1, 1, 1, 1, 1}, true);
    // The first pixel's second channel is null, so that its spectrum overflows once.
    WriteCube(F("c.QN3"), {1e38f, N, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6});
    const std::string one = " fin=" + F("f1.QN2") + " fout=" + F("o.QN2");
    // Both helpers send their results to the same output name for each case, so an output left by
    // an earlier case has to be replaced.
    const auto two = [&](const char* f2) { return " fin1=" + F("f1.QN2") + " fin2=" + F(f2) + " fout=" + F("o.QN2"); };
    const auto three = [&](const char* f2) { return " fin1=" + F("c.QN3") + " fin2=" + F(f2) + " fout=" + F("o.QN3"); };
    const struct {
        std::string statement;
        // In the first case 1e38 * 10 overflows while the second pixel gives 1 * 10 = 10. In the
        // first ARITHM3 case F2/A is 3e38 / 1e-30 for the first pixel, and the second gives 2 -
        // 1/1e-30, that is 2 - 1e30.
        float plain;  // the second pixel's result
    } cases[] = {
        {"ARITHM" + one + " oper=0 a=10 b=0 ;", 10},
        {"ARITHM" + one + " oper=0 a=-10 b=0 ;", -10},
        {"ARITHM" + one + " oper=3 a=1 b=0 ;", 10},
        {"ARITHM" + one + " oper=4 a=1 b=0 ;", 2.7182817f},
        {"ARITHM" + one + " oper=6 a=1e38 b=3e38 ;", 3e38f},
        {"ARITHM" + one + " oper=7 a=10 b=0 ;", 100},
        {"ARITHM2" + two("big.QN2") + " oper=0 a=1 b=1 c=0 ;", 2},
        {"ARITHM2" + two("big.QN2") + " oper=1 a=1 b=0 c=0 ;", 1},
        {"ARITHM2" + two("tiny.QN2") + " oper=2 a=6 b=0 c=0 ;", 6},
        {"ARITHM3" + three("big.QN2") + " oper=0 a=1e-30 b=0 c=0 ;", 2 - 1e30f},
        {"ARITHM3" + three("tiny.QN2") + " oper=1 a=10 b=1 c=0 ;", 21},
        {"ARITHM3" + three("big.QN2") + " oper=2 a=10 b=0 c=0 ;", 20},
        {"ARITHM3" + three("tiny.QN2") + " oper=3 a=1 b=0 c=0 ;", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        ASSERT_EQ(Run(c.statement), 0) << Errors().ErrorMessage;
        // Searching backwards from position 0 can only match at the start, so this tests whether
        // the statement begins with ARITHM3 and therefore has a cube as output.
        const bool cube = c.statement.rfind("ARITHM3", 0) == 0;
        const std::vector<float> out = ReadValues(F(cube ? "o.QN3" : "o.QN2"), cube ? 3 : 2);
        EXPECT_EQ(out[0], N);
        // In a cube the second pixel starts at index 2, after the two channels of the first, and
        // in an image it is at index 1.
        EXPECT_FLOAT_EQ(out[cube ? 2 : 1], c.plain);
        // The line break after the 1 is part of the text looked for, so a count of 10 or more
        // would not match.
        ExpectBookHas(Book(), {"Non-finite values written as null: 1\n", "Correct end"});
    }
}

TEST_F(ArithmeticTasks, Arithm2AddsImagesAndTakesTheValueThatIsNotNull) {
    // Together with the second image this covers the four null cases: both present (1 + 10 = 11),
    // F1 null (20), F2 null (3) and both null, which stays null.
    WriteImage(F("a.QN2"), {1, N, 3, N, 5, 6});
    WriteImage(F("b.QN2"), {10, 20, N, N, 50, 60}, true);
    // The statement leaves c out, and the task takes it as 0, as the information file and the book
    // show below.
    ASSERT_EQ(Run("ARITHM2 fin1=" + F("a.QN2") + " fin2=" + F("b.QN2") + " fout=" + F("s.QN2") +
                  " oper=0 a=1 b=1 ;"),
              0)
        << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("s.QN2"), 2), (std::vector<float>{11, 20, 3, N, 55, 66}));
    EXPECT_EQ(Info(), "=> Multiple arithmetic operation <=\n-> Input file F1  : " + F("a.QN2") +
                          "\n-> Input file F2  : " + F("b.QN2") + "\n-> Output file F3 : " +
                          F("s.QN2") +
                          "\n-> Fct operation: F3 = A * F1 + B * F2 + C\n-> a=1.000000\n"
                          "-> b=1.000000\n-> c=0.000000\n");
    ExpectBookHas(Book(), {"Files are 2D  [F1&F2=input, F3=output]",
                           "Operation : F3 = A * F1 + B * F2 + C",
                           "with a=           1, b=           1 and c=           0", "Correct end"});
}

TEST_F(ArithmeticTasks, Arithm2MasksCubesChannelByChannel) {
    const std::vector<float> f1 = test::Ramp(kLx * kLy * kLz, 1);
    // The value 5000 is at channel 2 of the first pixel and the null at channel 1 of the third, so
    // the channel mask used below covers one of them and not the other.
    std::vector<float> f2 = {0, 5000, 0, 0, N, 0, 0, 0, 0, 0, 0, 0};
    WriteCube(F("a.QN3"), f1);
    WriteCube(F("b.QN3"), f2, true);
    // F3 = F1 where F2 lies in -1000..1000, else null.
    const std::string files = " fin1=" + F("a.QN3") + " fin2=" + F("b.QN3");
    // F2 is out of range at index 1 and null at index 4, so these two become null and the other
    // values are those of F1.
    ASSERT_EQ(Run("ARITHM2" + files + " fout=" + F("m.QN3") + " oper=7 a=-1000 b=1000 c=0 ;"), 0)
        << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("m.QN3"), 3), (std::vector<float>{1, N, 3, 4, N, 6, 7, 8, 9, 10, 11, 12}));
    // The mask leaves channel 2 of every pixel to F1.
    ASSERT_EQ(Run("ARITHM2" + files + " fout=" + F("m.QN3") +
                  " oper=7 a=-1000 b=1000 c=0 maskc_k1=1 maskc_k2=1 ;"),
              0);
    // Index 1 is now masked and takes the 2 from F1 without F2 being tested. Index 4 is in the
    // processed channel and is still null.
    EXPECT_EQ(ReadValues(F("m.QN3"), 3), (std::vector<float>{1, 2, 3, 4, N, 6, 7, 8, 9, 10, 11, 12}));
    // A and B at their extremes: a null F2 counts as inside, F1 everywhere.
    ASSERT_EQ(Run("ARITHM2" + files + " fout=" + F("k.QN3") + " oper=7 a=-3.1E+38 b=3.1E+38 ;"), 0);
    // With these limits both the 5000 and the null of F2 are inside, so the output must equal F1
    // exactly.
    EXPECT_EQ(ReadValues(F("k.QN3"), 3), f1);
}

TEST_F(ArithmeticTasks, Arithm3CombinesTheImageWithEveryChannel) {
    WriteCube(F("c.QN3"), test::Ramp(kLx * kLy * kLz, 1), true);
    // The null is at pixel 2 of row 1, which the first run excludes by its mask, so there it has
    // no effect. The second run has no mask and meets it.
    WriteImage(F("i.QN2"), {1, N, 3, 4, 5, 6});
    // A = 0: F1 - F2 + B; the pixel (2,2) outside the inner box keeps F1.
    ASSERT_EQ(Run("ARITHM3 fin1=" + F("c.QN3") + " fin2=" + F("i.QN2") + " fout=" + F("o.QN3") +
                  " oper=0 a=0 b=100 maski_x1=1 maski_y1=1 maski_x2=3 maski_y2=1 maske_x1=2"
                  " maske_y1=1 maske_x2=2 maske_y2=1 ;"),
              0)
        << Errors().ErrorMessage;
    // Row 1: pixel 2 is in the excluded box; row 2 is outside the inner box.
    EXPECT_EQ(ReadValues(F("o.QN3"), 3),
              (std::vector<float>{100, 101, 3, 4, 102, 103, 7, 8, 9, 10, 11, 12}));
    // The operation is reported by its general formula even though A = 0 made the task subtract
    // the image without dividing it.
    ExpectBookHas(Book(), {"Files are : F1&F2=input, F3=output", "Operation : F3 = F1 - F2 / A + B",
                           "Correct end"});
    EXPECT_NE(Info().find("-> Fct operation: F3 = F1 - F2 / A + B\n-> a=0.000000\n-> b=100.000000\n"),
              std::string::npos);

    ASSERT_EQ(Run("ARITHM3 fin1=" + F("c.QN3") + " fin2=" + F("i.QN2") + " fout=" + F("d.QN3") +
                  " oper=3 a=2 b=0 ;"),
              0);
    // With A = 2 and B = 0, index 0 is 2*1/1 = 2 and index 11 is 2*12/6 = 4.
    const std::vector<float> d = ReadValues(F("d.QN3"), 3);
    EXPECT_EQ(d[2], N);  // F2 null
    EXPECT_FLOAT_EQ(d[0], 2.0f);
    EXPECT_FLOAT_EQ(d[11], 4.0f);
}

TEST_F(ArithmeticTasks, FailuresStoreTheirThreeLinesAndKeepTheInputs) {
    WriteImage(F("img.QN2"), {1, 2, 3, 4, 5, 6});
    WriteCube(F("cube.QN3"), test::Ramp(kLx * kLy * kLz));
    // Nothing is ever written under the name in none, and bad lies in a directory that does not
    // exist, so one fails on opening and the other on creation.
    const std::string img = F("img.QN2"), cube = F("cube.QN3"), none = F("none.QN2"),
                      out = F("out.QN3"), bad = F("no/dir/o.QN3"), junk = F("junk.QN2");
    test::WriteAll(junk, "not a data file");
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    // The expected lines are the message, the file or value concerned and a hint. When the output
    // is also an input, the hint line names that input. The check sees through another spelling of
    // the path, since ./img.QN2 is recognised as img.QN2 and is reported as it was written in the
    // statement.
    const Case cases[] = {
        {"ARITHM fin=" + img + " fout=" + out + " oper=8 a=1 ;",
         {"Invalid arithmetic operation", "oper=8", "Operations are numbered from 0 to 7"}},
        {"ARITHM fin=" + junk + " fout=" + out + " oper=0 a=1 ;",
         {"Error opening the input data file", junk, "File type not recognized..."}},
        {"ARITHM fin=" + img + " fout=" + bad + " oper=0 a=1 ;",
         {"Error creating the output data file", bad, "No such file or directory"}},
        {"ARITHM fin=" + img + " fout=" + img + " oper=0 a=1 ;",
         {"The output file is also an input file of the task", img, img}},
        {"ARITHM2 fin1=" + none + " fin2=" + img + " fout=" + out + " oper=0 a=1 b=1 ;",
         {"Error opening the input data file F1", none, kOpenHintName}},
        {"ARITHM2 fin1=" + img + " fin2=" + none + " fout=" + out + " oper=0 a=1 b=1 ;",
         {"Error opening the input data file F2", none, kOpenHintName}},
        {"ARITHM2 fin1=" + cube + " fin2=" + img + " fout=" + out + " oper=0 a=1 b=1 ;",
         {"F1 is 3D and F2 is 2D !", "Incoherent dimensions...", "Is the disk full ?"}},
        {"ARITHM2 fin1=" + img + " fin2=" + img + " fout=" + F("./img.QN2") + " oper=0 a=1 b=1 ;",
         {"The output file is also an input file of the task", F("./img.QN2"), img}},
        {"ARITHM3 fin1=" + cube + " fin2=" + img + " fout=" + out + " oper=4 a=1 b=1 ;",
         {"Invalid arithmetic operation", "oper=4", "Operations are numbered from 0 to 3"}},
        {"ARITHM3 fin1=" + none + " fin2=" + img + " fout=" + out + " oper=0 a=1 b=1 ;",
         {"Error opening the input data file F1", none, kOpenHintName}},
        {"ARITHM3 fin1=" + img + " fin2=" + img + " fout=" + out + " oper=0 a=1 b=1 ;",
         {"Error input data file F1 must be 3D", img, ""}},
        {"ARITHM3 fin1=" + cube + " fin2=" + none + " fout=" + out + " oper=0 a=1 b=1 ;",
         {"Error opening the input data file F2", none, kOpenHintName}},
        {"ARITHM3 fin1=" + cube + " fin2=" + cube + " fout=" + out + " oper=0 a=1 b=1 ;",
         {"Error input data file F2 must be 2D", cube, ""}},
        {"ARITHM3 fin1=" + cube + " fin2=" + img + " fout=" + cube + " oper=0 a=1 b=1 ;",
         {"The output file is also an input file of the task", cube, cube}},
    };
    for (const Case& c : cases) ExpectFailure(c.statement, c.lines);
    // Most of the statements name this output, and none of them may leave a file behind when it
    // fails.
    EXPECT_FALSE(FileExists(out));
    // The inputs named as outputs are intact.
    EXPECT_EQ(ReadValues(img, 2), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The ramp is generated again with the same arguments as when the cube was written, so any
    // changed value would show.
    EXPECT_EQ(ReadValues(cube, 3), test::Ramp(kLx * kLy * kLz));
}

TEST_F(ArithmeticTasks, Arithm2ReadFailureGivesTheDiskHint) {
    WriteImage(F("a.QN2"), {1, 2, 3, 4, 5, 6});
    WriteImage(F("b.QN2"), {1, 2, 3, 4, 5, 6});
    // The run is attached and parsed by hand because the hook has to be set after the parsing and
    // before the body starts.
    TaskRunPtr run = env_.Attach(0, "ARITHM2 fin1=" + F("a.QN2") + " fin2=" + F("b.QN2") +
                                        " fout=" + F("o.QN2") + " oper=0 a=1 b=1 ;");
    ASSERT_EQ(ParseTaskStatement(*run), 0);
    // Close the files behind the body's back once the first row is written, as an abort does.
    run->SetCheckpointHook([](TaskRun& r) {
        // While the progress is 0 the files stay open, so that the opening and the first row
        // succeed. Closing them earlier would bring a different error from the read failure
        // expected here.
        if (r.Progress.load() > 0.0f) KxeCloseAll(r.FileTable);
    });
    EXPECT_EQ(RunTaskStatement(*run), 1);
    const TaskErrorLines lines = run->ErrorLines();
    // With both inputs closed, the failure reported is that of F1, so the body has to read F1
    // before F2 in each step.
    EXPECT_EQ(lines.ErrorMessage, "Error reading the 2D input data file F1");
    EXPECT_EQ(lines.ErrorFile, F("a.QN2"));
    EXPECT_EQ(lines.ErrorHint, "Is the disk full ?");
    // This comes after the checks, once the error lines have been copied, and releases whatever
    // the run still holds before the test ends.
    CloseRunFiles(*run);
}

}  // namespace
}  // namespace qnw
