// A run's end judges what its measurement found and what its data outputs hold: a run
// that found nothing, or whose outputs hold no usable value, fails with three lines, books
// no "Correct end" and leaves the user's older files as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nucleus/task_body.h"
#include "tests/support/temp_dir.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Runs small task bodies, registered for the test, through a whole run and checks what the end of
// the run makes of them. A body creates its outputs, reports what it measured, writes its rows and
// calls Finish(), whose result it returns. The tests then compare the three error lines, the book
// and the files on disk. Data is 2 by 2 points with spectra of 3 channels, so an image holds 4
// values and a cube 12.
class FoundJudgement : public test::TaskTest {
protected:
    FoundJudgement() : TaskTest(2, 2, 3, {}) {}
};

// Each case runs the same body and changes only the calls made on the runtime and the row written
// twice to the image. A case that must fail is checked three ways: its error lines, the older
// table and the older image.
TEST_F(FoundJudgement, TheEndFailsARunThatFoundNothing) {
    const std::string image = F("i.QN2"), table = F("t.TXT");
    const std::vector<float> values{1.0f, 2.0f};
    const std::vector<float> nulls{kNullValue, kNullValue};
    struct Case {
        const char* what;
        std::function<void(TaskBodyRuntime&)> measure;  // between creating and finishing
        const std::vector<float>* rows;
        TaskErrorLines failure;  // empty message: the run ends well
    };
    // Default lines have an empty ErrorMessage, which the loop below takes as the sign of a run
    // that must end well.
    const TaskErrorLines found{};
    // The middle line of a failure depends on what was judged: the name given to Measures() when
    // nothing was found, the task's keyword when nothing was counted, the output's path when its
    // values are all null. The last two cases never call Measures(), so their outputs alone
    // decide.
    const Case cases[] = {
        {"stars found", [](TaskBodyRuntime& b) { b.Measures("star", "in", "hint"); b.Found(2); }, &values, found},
        {"none found",
         [](TaskBodyRuntime& b) {
             b.Measures("star", "in.QN3", "Is there a star ?");
             b.Found(0);
         },
         &values, {"Nothing found: no star", "in.QN3", "Is there a star ?"}},
        {"only unmeasured items",
         [](TaskBodyRuntime& b) {
             b.Measures("fitted channel", "in.QN3", "h");
             b.Unmeasured("Channel #1 has no measured point");
             b.Unmeasured("Channel #2 has no measured point");
         },
         &values, {"Nothing found: no fitted channel", "in.QN3", "h"}},
        {"a measuring body that never counts",
         [](TaskBodyRuntime& b) { b.Measures("spectrum", "in", "h"); }, &values,
         {"The task did not count what it measured", "DUMMY", "Its results cannot be trusted: please report it"}},
        {"an output of nulls", [](TaskBodyRuntime&) {}, &nulls,
         {"Nothing found: no usable value in the output data file", image, "Does the input hold usable values ?"}},
        {"an output of nulls the body's rule pins",
         [](TaskBodyRuntime& b) { b.AllowOutputWithoutValues(); }, &nulls, found},
    };
    for (const Case& c : cases) {
        // Both files are written afresh for each case. Otherwise the new table left by a case that
        // ended well would still be there when the next one checks for the older text.
        test::WriteAll(table, "older table\n");
        WriteImage(image, {7.0f, 7.0f, 7.0f, 7.0f});
        RegisterTaskBody("DUMMY", [&](TaskRun& run) {
            TaskBodyRuntime body(run);
            if (body.CreateOutput(0, kDataKindImage, image)) return 1;
            c.measure(body);
            for (int y = 0; y < 2; ++y)
                if (body.WriteRow(0, y, *c.rows, image, "w")) return 1;
            // The table is handed over before Finish() gives its judgement, so a failing case also
            // shows that text already accepted does not reach the user's file.
            if (body.WriteOutputFile(table, "new table\n", "t")) return 1;
            return body.Finish();
        });
        if (c.failure.ErrorMessage.empty()) {
            EXPECT_EQ(Run("DUMMY ;"), 0) << c.what << ": " << Errors().ErrorMessage;
            EXPECT_EQ(test::ReadAll(table), "new table\n") << c.what;
            continue;
        }
        ExpectFailure("DUMMY ;", c.failure);
        EXPECT_EQ(test::ReadAll(table), "older table\n") << c.what;
        // The rows written were 1, 2 or nulls, so four sevens can only be the image from before
        // the run.
        EXPECT_EQ(ReadImage(image), std::vector<float>(4, 7.0f)) << c.what;
    }
}

// The image gets nothing but nulls and the cube a single value, and the run must still end well.
// One item is reported as unmeasured and one as found, so a count of one is enough despite the
// other.
TEST_F(FoundJudgement, OneOutputWithAValueIsEnoughAndTheBookNamesWhatWasNotMeasured) {
    const std::string image = F("i.QN2"), cube = F("c.QN3");
    RegisterTaskBody("DUMMY", [&](TaskRun& run) {
        TaskBodyRuntime body(run);
        if (body.CreateOutput(0, kDataKindImage, image) || body.CreateOutput(1, kDataKindCube, cube))
            return 1;
        body.Measures("star", "in", "h");
        body.Unmeasured("Channel #2   no star in the box");
        body.Found();
        const std::vector<float> nulls(2, kNullValue), spectrum{kNullValue, 4.0f, kNullValue};
        for (int y = 0; y < 2; ++y)
            if (body.WriteRow(0, y, nulls, image, "w")) return 1;
        // p counts the four points row by row: p % 2 is the column and p / 2 the row, so p = 3 is
        // the point (1, 1), the one that gets the spectrum with a value.
        for (int p = 0; p < 4; ++p)
            if (body.WriteSpectrum(1, p % 2, p / 2, p == 3 ? spectrum : std::vector<float>(3, kNullValue),
                                   cube, "w"))
                return 1;
        return body.Finish("Look to the display control window for the results.");
    });
    ASSERT_EQ(Run("DUMMY ;"), 0) << Errors().ErrorMessage;
    const std::string book = Book();
    EXPECT_NE(book.find("Channel #2   no star in the box"), std::string::npos) << book;
    // The position is kept because the text passed to Finish() is expected after this line in the
    // book.
    const auto end = book.find("Correct end");
    ASSERT_NE(end, std::string::npos) << book;
    EXPECT_LT(end, book.find("Look to the display control window for the results."));
    // The values come back one spectrum after another, 3 channels a point: point 3 starts at 3 * 3
    // = 9, and its middle channel is at 10.
    EXPECT_EQ(ReadCube(cube)[10], 4.0f);
}

// The output the function exists to make (FILL_DUMMY's fout) is judged on its own: a
// second output with values does not save an empty one, and an empty second output does
// not fail a run whose main output holds a value.
TEST_F(FoundJudgement, TheMainOutputIsJudgedOnItsOwn) {
    const std::string main = F("main.QN2"), other = F("other.QN2");
    const std::vector<float> values{1.0f, 2.0f}, nulls{kNullValue, kNullValue};
    struct Case {
        const std::vector<float>* mainRows;
        const std::vector<float>* otherRows;
        bool fails;
    };
    // The two cases mirror each other, with the nulls first in the main output and then in the
    // other one.
    for (const Case& c : {Case{&nulls, &values, true}, Case{&values, &nulls, false}}) {
        WriteImage(main, {7.0f, 7.0f, 7.0f, 7.0f});
        // The body is registered again in each pass because its lambda refers to that pass's case.
        // Output 0 is the main file and output 1 the other, whatever order they are created in.
        RegisterTaskBody("FILL_DUMMY", [&](TaskRun& run) {
            TaskBodyRuntime body(run);
            // The other output is made first: the judgement does not go by the order.
            if (body.CreateOutput(1, kDataKindImage, other) || body.CreateOutput(0, kDataKindImage, main))
                return 1;
            for (int y = 0; y < 2; ++y)
                if (body.WriteRow(0, y, *c.mainRows, main, "w") || body.WriteRow(1, y, *c.otherRows, other, "w"))
                    return 1;
            return body.Finish();
        });
        // fout carries the same path as output 0 of the body, which ties the statement to the file
        // being judged.
        const std::string statement = "FILL_DUMMY fout=" + main + " nbdim=2 value=0 ;";
        if (c.fails) {
            // The lines must name the main file, although the other output of this run is full of
            // values.
            ExpectFailure(statement, {"Nothing found: no usable value in the output data file", main,
                                      "Does the input hold usable values ?"});
            EXPECT_EQ(ReadImage(main), std::vector<float>(4, 7.0f));
        } else {
            EXPECT_EQ(Run(statement), 0) << Errors().ErrorMessage;
        }
    }
}

}  // namespace
}  // namespace qnw
