// H13 COPYPAR: the dialog model and statement, and the task on tiny images and cubes: what
// part of the trailer moves for each operation, and the files it refuses.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "common/file_table.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/copy_parameters_ops.h"

namespace qnw {
namespace {

using test::RefusalOf;

// ExecuteCopyPar returns either a refusal or the values for the statement. An unknown name is
// reported without saying which of the two is missing, while a space in a name is reported with
// the name itself on the second line.
TEST(CopyParModel, RefusalsOperationAndStatement) {
    EXPECT_EQ(RefusalOf(ExecuteCopyPar({"", "/o/b.QN2", 0}, 0)),
              (DialogRefusal{"Input or output data file is not known", "", ""}));
    EXPECT_EQ(RefusalOf(ExecuteCopyPar({"/o/a.QN2", "", 0}, 0)).line1,
              "Input or output data file is not known");
    EXPECT_EQ(RefusalOf(ExecuteCopyPar({"/o/a.QN2", "/o/b c.QN2", 0}, 0)),
              (DialogRefusal{"SPACES are not allowed in file or directory names !", "/o/b c.QN2",
                             ""}));
    // The second argument is the operation used last. In the first three rows it differs from the
    // checked button, so they show that the button wins; -1 means no button is checked and the
    // last operation, 2, is taken.
    const struct {
        int checked, last;
        const char* statement;
    } cases[] = {
        {kCopyParametersAndComment, 2, "COPYPAR fin=/o/a.QN2 fout=/o/b.QN2 oper=0 ;"},
        {kCopyParametersOnly, 0, "COPYPAR fin=/o/a.QN2 fout=/o/b.QN2 oper=1 ;"},
        {kCopyCommentOnly, 0, "COPYPAR fin=/o/a.QN2 fout=/o/b.QN2 oper=2 ;"},
        {-1, 2, "COPYPAR fin=/o/a.QN2 fout=/o/b.QN2 oper=2 ;"},  // none checked: the last one
    };
    for (const auto& c : cases) {
        // std::get throws if the dialog was refused, so a refusal here fails the test instead of
        // giving an empty statement.
        const auto values = std::get<CopyParValues>(ExecuteCopyPar({"/o/a.QN2", "/o/b.QN2", c.checked}, c.last));
        EXPECT_EQ(BuildCopyParMacro(values), c.statement);
    }
}

// These sizes fix the number of values in the test files: 3 * 2 = 6 for an image and 3 * 2 * 4 =
// 24 for a cube.
constexpr int kLx = 3, kLy = 2, kLz = 4;

class CopyParTask : public test::TaskTest {
protected:
    // Binds the statement name to RunCopyPar, so that Run can execute the text made by Copy.
    CopyParTask() : TaskTest(kLx, kLy, kLz, {{"COPYPAR", RunCopyPar}}) {}

    std::string Copy(const std::string& from, const std::string& to, int oper) {
        return "COPYPAR fin=" + from + " fout=" + to + " oper=" + std::to_string(oper) + " ;";
    }

    // An image whose label and comment tell it apart.
    static std::string Image(const std::vector<float>& values, const char* label,
                             const char* comment) {
        // Word 11 gets the same value in the reference and in the target, so it is the label that
        // shows whether the parameters have moved.
        test::TrailerWords words = test::ImageTrailer(kLx, kLy);
        words.SetLabel(label);
        words.SetFloat(11, 0.25f);
        return test::DataFileBytes(values, words, comment);
    }
};

TEST_F(CopyParTask, EachOperationMovesItsPartOfTheTrailerAndNothingElse) {
    const std::string reference = Image({1, 2, 3, 4, 5, 6}, "REFERENC", "the reference comment");
    std::string targetWords = Image({-1, -2, -3, -4, -5, -6}, "TARGET  ", "the old comment");
    // The trailer is the last 256 bytes of the file: 128 for the parameters, then 128 for the
    // comment. Operation 1 takes the first half, 2 the second and 0 both.
    const std::size_t trailer = targetWords.size() - 256;
    const struct {
        int oper;
        std::size_t from, to;  // the bytes of the target that come from the reference
    } cases[] = {{0, trailer, trailer + 256}, {1, trailer, trailer + 128}, {2, trailer + 128, trailer + 256}};
    // Both files are written again for each operation, because the previous one has already
    // changed the target.
    for (const auto& c : cases) {
        test::WriteAll(F("ref.QN2"), reference);
        test::WriteAll(F("target.QN2"), targetWords);
        ASSERT_EQ(Run(Copy(F("ref.QN2"), F("target.QN2"), c.oper)), 0) << Errors().ErrorMessage;
        std::string expected = targetWords;
        // The same offsets serve both strings because the two images have the same size. Their
        // pixels differ in sign, so a byte copied from outside the expected range would show.
        expected.replace(c.from, c.to - c.from, reference.substr(c.from, c.to - c.from));
        EXPECT_EQ(test::ReadAll(F("target.QN2")), expected) << c.oper;
        EXPECT_EQ(test::ReadAll(F("ref.QN2")), reference);
        EXPECT_NE(Book().find("Correct end"), std::string::npos);
    }
    // The same file twice: the file to modify is the reference, refused; nothing changes.
    EXPECT_EQ(Run(Copy(F("ref.QN2"), F("ref.QN2"), 0)), 1);
    // Without this refusal the task would open one file both as its source and as the file it
    // changes. It must stop before it writes, which the next check confirms on the bytes.
    EXPECT_EQ(Errors().ErrorMessage, "The output file is also an input file of the task");
    EXPECT_EQ(test::ReadAll(F("ref.QN2")), reference);

    // Cubes alike: the comment only.
    WriteCube(F("a.QN3"), std::vector<float>(24, 1.0f), false, "cube a");
    WriteCube(F("b.QN3"), std::vector<float>(24, 2.0f), false, "cube b");
    // The expected file is built afresh from the pixels of b and the comment of a, so any other
    // change in b.QN3 would fail the comparison.
    ASSERT_EQ(Run(Copy(F("a.QN3"), F("b.QN3"), 2)), 0);
    EXPECT_EQ(test::ReadAll(F("b.QN3")),
              test::DataFileBytes(std::vector<float>(24, 2.0f), test::CubeTrailer(kLx, kLy, kLz),
                                  "cube a"));
}

TEST_F(CopyParTask, RefusesFilesItCannotCopyBetween) {
    WriteImage(F("img.QN2"), std::vector<float>(6, 1.0f));
    WriteImage(F("swapped.QN2"), std::vector<float>(6, 1.0f), true);
    WriteCube(F("cube.QN3"), std::vector<float>(24, 1.0f));
    // One pixel wider than the fixture's images, hence 4 * 2 = 8 values, to make the dimensions
    // disagree.
    test::WriteImageFile(F("wide.QN2"), kLx + 1, kLy, std::vector<float>(8, 1.0f));
    // An old-format image, written through the library.
    {
        // The library's steps go in this order: assign the slot, create the file, write it row by
        // row, close. The file must be closed before the task opens it.
        TFileTable t;
        ImageHeader h;
        h.lx = kLx, h.ly = kLy;
        ASSERT_EQ(KxeAssign2D(t, 0, h, "", F("old.NQ2")), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
        std::vector<float> row(kLx, 3.0f);
        for (int y = 0; y < kLy; ++y) ASSERT_EQ(KxeWrite2D(t, 0, y, kLx, row), 0);
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
    const std::string img = F("img.QN2"), cube = F("cube.QN3");
    const std::string before = test::ReadAll(img);
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    // Two rows break two rules at once and so fix the order of the checks. Cube to wide.QN2 mixes
    // 3D and 2D but is refused for its dimensions; cube to img.QN2 with oper=3 is refused for the
    // operation. Both therefore come before the comparison of 2D with 3D.
    const Case cases[] = {
        {Copy(img, cube, 0), {"Files are not coherent !", "File #1 is 2D while file #2 is 3D", ""}},
        {Copy(cube, img, 1), {"Files are not coherent !", "File #1 is 3D while file #2 is 2D", ""}},
        {Copy(F("none.QN2"), img, 0),
         {"Error opening the reference file", F("none.QN2"), KxeErrorText(kIdentifyCannotOpen)}},
        {Copy(F("wide.QN2"), img, 0),
         {"Error opening the reference file", F("wide.QN2"), KxeErrorText(kKxeDimensionsDisagree)}},
        {Copy(cube, F("wide.QN2"), 0),
         {"Error opening the file to modify", F("wide.QN2"), KxeErrorText(kKxeDimensionsDisagree)}},
        {Copy(F("swapped.QN2"), img, 0),
         {"Parameters are copied between QN2/QN3 files only", F("swapped.QN2"),
          "File #1 is of the other byte order"}},
        {Copy(img, F("old.NQ2"), 2),
         {"Parameters are copied between QN2/QN3 files only", F("old.NQ2"),
          "File #2 is an old NQ2/NQ3 file"}},
        {Copy(cube, img, 3),
         {"Invalid copy operation", "oper=3",
          "0 parameters and comments, 1 parameters only, 2 comments only"}},
    };
    for (const Case& c : cases) ExpectFailure(c.statement, c.lines);
    // img.QN2 is the file to modify in five of the statements, so one comparison at the end shows
    // that no refusal wrote to it.
    EXPECT_EQ(test::ReadAll(img), before);
}

}  // namespace
}  // namespace qnw
