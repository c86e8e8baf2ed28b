// The data-file services on a run's own table: kinds, the dimension contract of the
// parameter set, the creation book lines.
#include "nucleus/task_data_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_table.h"
#include "nucleus/task_rows.h"
#include "tests/nucleus/nucleus_test_env.h"

namespace qnw {
namespace {

// Gives each test its own environment and a way to put a real image file on disk without going
// through the run under test.
class DataFilesTest : public ::testing::Test {
protected:
    // An image of lx x ly written through the library.
    void WriteImage(const std::string& path, int lx, int ly) {
        // A table of the helper's own: its entry 0 has nothing to do with entry 0 of the run's
        // table, which stays as the test left it.
        TFileTable table;
        ImageHeader h;
        h.lx = lx;
        h.ly = ly;
        ASSERT_EQ(KxeAssign2D(table, 0, h, "", path), 0);
        // No row is written. Creating and closing is enough for a file whose kind and dimensions
        // can be read back, which is what these tests ask for.
        ASSERT_EQ(KxeCreateFile(table, 0, kCurrentFormat), 0);
        ASSERT_EQ(KxeCloseFile(table, 0), 0);
    }
    test::NucleusEnv env_;
};

// Four outcomes that must stay distinct: a recognized image, a file that cannot be opened, one
// without length, and one with content of no known kind. The library's own text is passed on for
// the middle two, and the name comes back in failures too.
TEST_F(DataFilesTest, IdentifiesKindsAndRefusesWhatIsNoDataFile) {
    TaskRunPtr run = env_.Attach(3, "DUMMY;");
    run->Parameters = CurrentParameters();
    const std::string image = env_.dir_.file("a.QN2");
    WriteImage(image, 512, 512);
    test::WriteAll(env_.dir_.file("empty.QN2"), "");
    test::WriteAll(env_.dir_.file("text.QN2"), "just some words, no trailer at all\n");
    struct Case { std::string file; int result; int kind; const char* message; };
    const Case cases[] = {
        {image, 0, kDataKindImage, ""},
        {env_.dir_.file("missing.QN2"), kIdentifyCannotOpen, 0,
         "KXE41 Open file : cannot open file"},
        {env_.dir_.file("empty.QN2"), kIdentifyNoLength, 0,
         "KXE292 Get file type : cannot get file length"},
        {env_.dir_.file("text.QN2"), 1, 0, "File type not recognized..."},
    };
    for (const Case& c : cases) {
        std::string name, message;
        int kind = 0, format = -1;
        EXPECT_EQ(IdentifyDataFile(*run, c.file, name, message, kind, format), c.result) << c.file;
        EXPECT_EQ(name, c.file);
        EXPECT_EQ(message, c.message) << c.file;
        // The kind is compared just where identification succeeded; the 0 in the failing rows is a
        // filler.
        if (c.result == 0) {
            EXPECT_EQ(kind, c.kind);
        }
    }
}

// The 3 is the run's slot and the 2 its file table entry. The test also fixes who closes a file
// refused for its dimensions: not the open call, but the closing of the run's files.
TEST_F(DataFilesTest, ImageOfOtherDimensionsIsRefusedWith47AndClosedWithTheRun) {
    TaskRunPtr run = env_.Attach(3, "DUMMY;");
    run->Parameters = CurrentParameters();  // 512 x 512
    const std::string small = env_.dir_.file("small.QN2");
    WriteImage(small, 100, 100);
    int kind = 0;
    std::string name, error;
    EXPECT_EQ(OpenDataFile(*run, 2, small, kind, name, error), kKxeDimensionsDisagree);
    EXPECT_EQ(error, "KXE47 Open file : XYZ dimensions disagree with original ones");
    // The dimensions are compared once the file is open, so the refusal leaves entry 2 occupied
    // until CloseTaskFiles.
    EXPECT_TRUE(KxeIsOpen(run->FileTable, 2));
    CloseTaskFiles(3);
    EXPECT_FALSE(KxeIsOpen(run->FileTable, 2));

    const std::string right = env_.dir_.file("right.QN2");
    WriteImage(right, 512, 512);
    // The same run can go on opening files after a refusal and a close; 512 x 512 agrees with its
    // parameters.
    EXPECT_EQ(OpenDataFile(*run, 1, right, kind, name, error), 0);
    EXPECT_EQ(kind, kDataKindImage);
}

TEST_F(DataFilesTest, CreationWritesItsBookLinesEvenWhenItFails) {
    TaskRunPtr run = env_.Attach(3, "DUMMY;");
    run->Parameters = CurrentParameters();
    OpenTaskBook(*run);
    std::string name, error;
    EXPECT_EQ(CreateDataFile(*run, 0, kDataKindImage, env_.dir_.file("out.QN2"), name, error), 0);
    // The folder no/dir does not exist, so the creation must fail, yet its "creating file" line is
    // expected in the book, with the last part of the path alone.
    EXPECT_NE(CreateDataFile(*run, 1, kDataKindImage, env_.dir_.file("no/dir/x.QN2"), name, error), 0);
    EXPECT_FALSE(error.empty());
    // The slot must not keep its "creating a file" mark after a failed creation.
    EXPECT_FALSE(RowCreatingFile(3));
    const std::string book = test::ReadAll(TaskBookPath(3));
    EXPECT_NE(book.find("-> creating file \"out.QN2\" ..."), std::string::npos) << book;
    EXPECT_NE(book.find("-> creating file \"x.QN2\" ..."), std::string::npos) << book;
    EXPECT_EQ(test::ReadAll(TaskBookPath(3)).find("<- file created...") != std::string::npos, true);
}

// Every file the session keeps is refused as an output, and only as an output.
TEST_F(DataFilesTest, TheSessionsKeptFilesAreNoOutputs) {
    TaskRunPtr run = env_.Attach(3, "DUMMY;");
    run->Parameters = CurrentParameters();
    // "./obs.QNL" is the history under another spelling, so comparing the texts of the paths would
    // not be enough. The books and information files of other slots are refused to slot 3 as well.
    for (const std::string& kept : {env_.dir_.file("obs.QNP"), env_.dir_.file("obs.QNQ"), env_.dir_.file("obs.QNL"),
                                    env_.dir_.file("./obs.QNL"), TaskBookPath(3), TaskBookPath(16), TaskInfoPath(0),
                                    SessionLogPath()}) {
        EXPECT_EQ(DeclareRunOutput(*run, kept), 1) << kept;
        EXPECT_EQ(run->ErrorLines().ErrorMessage, "The output file is also an input file of the task") << kept;
        EXPECT_EQ(CheckRunOutput(*run, kept), 1) << kept;
    }
    // Same stem, another extension: sharing the session's base name is no reason for refusal, and
    // the refusals before leave nothing that blocks a good output.
    EXPECT_EQ(DeclareRunOutput(*run, env_.dir_.file("obs.QN3")), 0);
}

// An old-format data file and the companion it is read with are one input; a current
// file has no companion, whatever lies beside it.
TEST_F(DataFilesTest, AnOldFormatInputsCompanionIsAnInputOfTheRun) {
    constexpr int kLx = 8, kLy = 4;
    // Writes a complete old-format image, rows included; the library puts the .%%% companion
    // beside it.
    auto writeOld = [&](const std::string& path) {
        TFileTable table;
        ImageHeader h;
        h.lx = kLx, h.ly = kLy;
        ASSERT_EQ(KxeAssign2D(table, 0, h, "", path), 0);
        ASSERT_EQ(KxeCreateFile(table, 0, kOldFormat), 0);
        for (int y = 0; y < kLy; ++y) ASSERT_EQ(KxeWrite2D(table, 0, y, kLx, std::vector<float>(kLx, 1.0f)), 0);
        ASSERT_EQ(KxeCloseFile(table, 0), 0);
    };
    writeOld(env_.dir_.file("a.NQ2"));
    writeOld(env_.dir_.file("b.x.NQ2"));
    // The rename throws if b.x.%%% is not there, so it also proves that the companion was written.
    std::filesystem::rename(env_.dir_.file("b.x.%%%"), env_.dir_.file("b.%%%"));  // named from the first dot
    WriteImage(env_.dir_.file("c.QN2"), kLx, kLy);
    test::WriteAll(env_.dir_.file("c.%%%"), "a file beside a current image\n");
    struct Case {
        const char* input;
        const char* output;
        int refused;
    };
    // The first two outputs are the companions of their old-format inputs and are refused. The
    // third has the same relation of names, but its input is in the current format, so it is
    // accepted.
    for (const Case& c : {Case{"a.NQ2", "a.%%%", 1}, Case{"b.x.NQ2", "b.%%%", 1}, Case{"c.QN2", "c.%%%", 0}}) {
        TaskRunPtr run = env_.Attach(4, "DUMMY;");
        run->Parameters = CurrentParameters();
        // The images are 8 x 4; with the default dimensions the open would end in the disagreement
        // of the test above.
        run->Parameters.lx = kLx, run->Parameters.ly = kLy;
        int kind = 0;
        std::string name, error;
        // The statement names no file, so the run learns of its input, and of the companion,
        // through this open. It must come before the output is declared.
        ASSERT_EQ(OpenDataFile(*run, 0, env_.dir_.file(c.input), kind, name, error), 0) << c.input << error;
        EXPECT_EQ(DeclareRunOutput(*run, env_.dir_.file(c.output)), c.refused) << c.input;
        // The next case attaches a new run to slot 4, so this run's files are closed while it
        // still holds the slot.
        CloseTaskFiles(4);
    }
}

}  // namespace
}  // namespace qnw
