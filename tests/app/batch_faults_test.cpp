// Faults of unattended runs, each run as a user runs it: QNwT1 in command-line batch mode
// (and QNwT0) on files written beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_table.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/global_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

// Overlapping occurrences count too, because the search resumes one character after each match:
// "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An old-format file (int16 values and a companion file) made by the library.
void WriteOldFormat(const std::string& path, int lx, int ly, int lz, const std::vector<float>& v) {
    // The values in v run along z first, then x, then y, and lz == 1 selects the 2D image layout.
    // The ASSERT macros return only from this helper, so after a failure here the calling test
    // still goes on.
    TFileTable t;
    if (lz == 1) {
        ImageHeader h;
        h.lx = lx, h.ly = ly;
        ASSERT_EQ(KxeAssign2D(t, 0, h, "", path), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
        // An image is written one row at a time: row y takes the lx values from y * lx on.
        for (int y = 0; y < ly; ++y)
            ASSERT_EQ(KxeWrite2D(t, 0, y, lx, std::vector<float>(v.begin() + y * lx, v.begin() + (y + 1) * lx)), 0);
    } else {
        CubeHeader h;
        h.lx = lx, h.ly = ly, h.lz = lz;
        ASSERT_EQ(KxeAssign3D(t, 0, h, "", path), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
        for (int y = 0; y < ly; ++y)
            for (int x = 0; x < lx; ++x) {
                // A cube is written as one z column per (x, y). In a 3 x 2 x 4 cube, x=1 and y=1
                // start at (1 * 3 + 1) * 4 = 16, so the column holds values 16 to 19.
                const auto at = v.begin() + (y * lx + x) * lz;
                ASSERT_EQ(KxeWrite3D(t, 0, x, y, lz, std::vector<float>(at, at + lz)), 0);
            }
    }
    // The file is closed before the helper returns, since the tests then rename it or hand it to
    // another process.
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
}

// Both directories hold a macro with the same relative names but different cubes, so a result
// computed in the wrong directory shows in its values.
TEST(BatchFaults, RelativeNamesAreFilesOfEachLinesWorkingDirectory) {
    TempDir n1, n2, elsewhere, settings;
    for (TempDir* d : {&n1, &n2}) {
        ParameterSet set;
        set.lx = 2, set.ly = 1, set.lz = 2;
        const std::string qnp = d == &n1 ? "n1.QNP" : "n2.QNP";
        WriteAll(d->file(qnp), FormatParameterFile(set));
        WriteAll(d->file("reduce.QNM"), "SUM3D2D fin=obj.QN3 fout=sum.QN2 ;\n");
    }
    // Two columns of depth 2: {1, 2} and {3, 4} sum to 3 and 7, and the second cube gives 30 and
    // 70.
    WriteCubeFile(n1.file("obj.QN3"), 2, 1, 2, {1, 2, 3, 4});
    WriteCubeFile(n2.file("obj.QN3"), 2, 1, 2, {10, 20, 30, 40});
    WriteAll(elsewhere.file("night.QNB"), n1.path().string() + " n1.QNP reduce.QNM\n" +
                                              n2.path().string() + " n2.QNP reduce.QNM\n");
    // The shell starts in a third directory, which holds the list only. Names resolved against the
    // starting directory would miss the cubes or leave sum.QN2 there.
    const std::string command = "cd '" + elsewhere.path().string() + "' && QNW_SETTINGS_DIR='" +
                                settings.path().string() + "' QNW_FAST_CLOCK=1 '" +
                                std::string(QNW_TEST_BIN_DIR) + "/QNwT0' night.QNB >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The exit status has a meaning only when the process ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kGlobalExitAllDone);
    // Only the first eight bytes, two 4-byte floats, are compared; whatever follows them is left
    // out.
    EXPECT_EQ(ReadAll(n1.file("sum.QN2")).substr(0, 8), FloatBytes(3) + FloatBytes(7));
    EXPECT_EQ(ReadAll(n2.file("sum.QN2")).substr(0, 8), FloatBytes(30) + FloatBytes(70));
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("sum.QN2")));
}

TEST(BatchFaults, EveryLineReachesTheHistoryWhateverThePace) {
    BatchWork work(2, 2, 1);
    WriteImageFile(work.File("a.QN2"), 2, 2, {1, 2, 3, 4});
    std::string macro;
    for (int i = 0; i < 20; ++i) macro += "ARITHM fin=a.QN2 fout=b.QN2 oper=0 a=1 b=1 ;\n";
    // This statement asks for a cube reduction of a 2D image and is expected to fail, so the
    // history must hold 20 ended tasks and not 21.
    macro += "SUM3D2D fin=a.QN2 fout=s.QN2 ;\n";
    EXPECT_EQ(work.RunMacro(macro), kBatchExitRuntimeError);
    const std::string qnl = ReadAll(work.File("obs.QNL"));
    EXPECT_EQ(Count(qnl, " Ended"), 20u) << qnl;
    EXPECT_NE(qnl.find("Runtime error"), std::string::npos);
    EXPECT_NE(qnl.find("Batch aborted on error"), std::string::npos);

    // A run that succeeds must keep its last lines as well, so a fresh working directory repeats
    // the check without a failing statement.
    BatchWork quick(2, 2, 1);
    WriteImageFile(quick.File("a.QN2"), 2, 2, {1, 2, 3, 4});
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += "ARITHM fin=a.QN2 fout=b.QN2 oper=0 a=1 b=1 ;\n";
    EXPECT_EQ(quick.RunMacro(fifteen), kBatchExitEndOfFile);
    EXPECT_EQ(Count(ReadAll(quick.File("obs.QNL")), " Ended"), 15u);
}

TEST(BatchFaults, OldFormatFilesAreTakenForWhatTheirLengthSays) {
    BatchWork work(3, 2, 4);
    std::vector<float> cube;
    for (int i = 0; i < 24; ++i) cube.push_back(static_cast<float>(i));
    WriteOldFormat(work.File("run.NQ3"), 3, 2, 4, cube);
    WriteOldFormat(work.File("run.NQ2"), 3, 2, 1, {1, 2, 3, 4, 5, 6});
    // A current cube beside an old image's companion of the same stem.
    WriteCubeFile(work.File("obs.QN3"), 3, 2, 4, cube);
    WriteOldFormat(work.File("obs.NQ2"), 3, 2, 1, {1, 2, 3, 4, 5, 6});
    // An old cube whose companion is named from the first dot of its name.
    WriteOldFormat(work.File("two.NQ3"), 3, 2, 4, cube);
    // The data file becomes obs2.ha.NQ3 while its companion is obs2.%%3. Cutting the name at its
    // last dot would look for obs2.ha.%%3, which does not exist.
    std::filesystem::rename(work.File("two.%%3"), work.File("obs2.%%3"));
    std::filesystem::rename(work.File("two.NQ3"), work.File("obs2.ha.NQ3"));
    ASSERT_EQ(work.RunMacro("SUM3D2D fin=run.NQ3 fout=s1.QN2 ;\n"
                            "SUM3D2D fin=obs.QN3 fout=s2.QN2 ;\n"
                            "SUM3D2D fin=obs2.ha.NQ3 fout=s3.QN2 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    // The three cubes hold the same values 0 to 23, so one expectation serves all outputs: the
    // first two columns sum to 6 and 22.
    const std::string first = FloatBytes(0 + 1 + 2 + 3) + FloatBytes(4 + 5 + 6 + 7);
    for (const char* out : {"s1.QN2", "s2.QN2", "s3.QN2"})
        EXPECT_EQ(ReadAll(work.File(out)).substr(0, 8), first) << out;
}

TEST(BatchFaults, NewParameterFilesOfAnotherDirectoryAreWritten) {
    BatchWork work(4, 2, 1);
    TempDir other;
    WriteImageFile(work.File("a.QN2"), 4, 2, Ramp(8));
    const std::string fadp = other.file("sub.QNP");
    ASSERT_EQ(work.RunMacro("SUB_ENTITY fin=a.QN2 fout=" + other.file("sub.QN2") + " fadp=" + fadp +
                            " nbdim=2 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=2 stepy=1 modey=0 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_TRUE(std::filesystem::exists(fadp));
    // The macro names only the .QNP; the .QNQ of the same stem must appear beside it.
    EXPECT_TRUE(std::filesystem::exists(other.file("sub.QNQ")));
}

TEST(BatchFaults, ANameTooLongForItsSlotIsRefusedAndNothingIsCreated) {
    BatchWork work(2, 1, 1);
    WriteImageFile(work.File("a.QN2"), 2, 1, {1, 2});
    // 268 letters and the four of ".QN2" make 272 characters, above the limit of 255.
    const std::string longName = std::string(268, 'o') + ".QN2";
    EXPECT_EQ(work.RunMacro("ARITHM fin=a.QN2 fout=" + longName + " oper=0 a=1 b=0 ;\n"),
              kBatchExitRuntimeError);
    EXPECT_NE(work.ErrorOutput().find("The value of \"fout\" is longer than 255 characters"),
              std::string::npos)
        << work.ErrorOutput();
    std::string files;
    for (const auto& e : std::filesystem::directory_iterator(work.Dir()))
        files += e.path().filename().string() + " ";
    // The space after each name makes ".QN2 " match only at a name's end. Starting 6 characters
    // after "a.QN2 " begins passes over the input itself.
    EXPECT_EQ(files.find(".QN2 ", files.find("a.QN2 ") + 6), std::string::npos) << files;
    // A shortened form of the name would still contain a hundred o's, so a file created under a
    // cut name is caught too.
    EXPECT_EQ(files.find(std::string(100, 'o')), std::string::npos) << files;
}

TEST(BatchFaults, AMosaicReadsAnAddedFileOfTheOtherByteOrder) {
    BatchWork work(3, 1, 1);
    WriteImageFile(work.File("m.QN2"), 3, 1, {1, 1, 1});
    WriteImageFile(work.File("add.QN2"), 2, 1, {5, 7}, true);
    // The cube has the same extent and values as the added image, so only its being 3D can account
    // for the refusal below.
    WriteCubeFile(work.File("c.QN3"), 2, 1, 1, {5, 7});
    ASSERT_EQ(work.RunMacro("MOSAIC fin1=m.QN2 fin2=add.QN2 fout=o.QN2 mode=0 x0=2 y0=1 lx=2 ly=1 lz=1 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    // Positions count from 1: x0=2 leaves the first value of the mosaic at 1 and puts 5 and 7 in
    // the second and third.
    EXPECT_EQ(ReadAll(work.File("o.QN2")).substr(0, 12), FloatBytes(1) + FloatBytes(5) + FloatBytes(7));
    // A cube added to an image is refused, not read as values.
    EXPECT_EQ(work.RunMacro("MOSAIC fin1=m.QN2 fin2=c.QN3 fout=p.QN2 mode=0 x0=2 y0=1 lx=2 ly=1 lz=1 ;\n"),
              kBatchExitRuntimeError);
    EXPECT_NE(work.ErrorOutput().find("The added file is not 2D like the mosaic"), std::string::npos);
}

TEST(BatchFaults, AByteOrderMarkIsSkippedAndALongStatementSaysItsLength) {
    BatchWork work(2, 1, 1);
    WriteImageFile(work.File("a.QN2"), 2, 1, {1, 2});
    // The three bytes are the UTF-8 byte order mark. The M after \xBF is not a hexadecimal digit,
    // so the escape ends there; a keyword starting with A to F would need a split literal.
    EXPECT_EQ(work.RunMacro("\xEF\xBB\xBFMINMAX fin=a.QN2 ;\n"), kBatchExitEndOfFile)
        << work.ErrorOutput();
    // "MINMAX fin=" is 11 characters, the name 5000 and " ;" 2, which gives the 5013 of the
    // message; the line end is not counted.
    EXPECT_EQ(work.RunMacro("MINMAX fin=" + std::string(5000, 'a') + " ;\n"), kBatchExitRuntimeError);
    EXPECT_NE(work.ErrorOutput().find("takes 5013 characters, 4095 at most"), std::string::npos)
        << work.ErrorOutput();
}

TEST(BatchFaults, AHistoryThatCannotBeWrittenEndsWithItsOwnCode) {
    BatchWork work(2, 1, 1);
    WriteImageFile(work.File("a.QN2"), 2, 1, {1, 2});
    std::filesystem::create_directory(work.File("obs.QNL"));  // no file can be written there
    EXPECT_EQ(work.RunMacro("MINMAX fin=a.QN2 ;\n"), kBatchExitHistoryFile);
    // The message must appear exactly once, however many history lines fail to be written.
    EXPECT_EQ(Count(work.ErrorOutput(), "Error writing the history file .QNL"), 1u)
        << work.ErrorOutput();
}

}  // namespace
}  // namespace qnw::test
