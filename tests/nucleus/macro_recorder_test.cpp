/*
 * Drives macro recording end to end against a temporary directory: statements are written to a
 * .QNM file, the file is replayed through the nucleus, and the resulting log is searched. The
 * fixture installs silent interface objects and resets the process-wide task, thread and replay
 * state around each test. Replays run in the background, so a test calls WaitForReplay before it
 * reads the ending or the log. The remaining tests cover refused names, line endings and write
 * failures.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/error_box.h"
#include "common/user_interface.h"
#include "nucleus/macro_recorder.h"
#include "nucleus/macro_replay.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

class SilentUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string&, const std::string&, const std::string&) override {}
    void OneLineWarning(const std::string&) override {}
    bool OpenDocument(const std::string&) override { return true; }
};

class MacroRecorderTest : public ::testing::Test {
protected:
    // The body runs once the members are built, so the pointers handed out here refer to finished
    // objects.
    MacroRecorderTest() {
        SetUserInterface(&ui_);
        SetTaskView(&view_);
        ResetTaskThreads();
        ResetTaskRunner();
        ResetMacroReplay();
    }
    // Order matters: the replay can still start tasks, so it is awaited before the task threads,
    // and both before any reset. The view and interface pointers are cleared last, while view_ and
    // ui_ still exist, because members are destroyed only after this body.
    ~MacroRecorderTest() override {
        WaitForReplay();
        WaitForTaskThreads();
        ResetTaskThreads();
        ResetTaskRunner();
        ResetMacroReplay();
        SetTaskView(nullptr);
        SetUserInterface(nullptr);
    }
    // Joins the history file with the log text still pending, so a search finds a line whether or
    // not it has been written out yet.
    std::string History() {
        return test::ReadAll(env_.dir_.file("obs.QNL")) + PendingLogText();
    }

    test::NucleusEnv env_;
    SilentUi ui_;
    NullTaskView view_;
};

TEST_F(MacroRecorderTest, RecordedStatementsReplayThroughTheNucleus) {
    const std::string path = env_.dir_.file("run.QNM");
    MacroRecorder recorder;
    recorder.Begin("DUMMY ;");
    ASSERT_TRUE(recorder.ChooseFile(path));
    EXPECT_TRUE(recorder.appendEnabled);
    EXPECT_TRUE(recorder.overwriteEnabled);
    ASSERT_TRUE(recorder.Overwrite());
    // One write uses up the showing: append is disabled until Begin and ChooseFile run again.
    EXPECT_FALSE(recorder.appendEnabled);
    EXPECT_TRUE(recorder.editLabelVisible);
    // A second showing records the same statement again, after a comment typed by hand.
    recorder.Begin("DUMMY ;");
    ASSERT_TRUE(recorder.ChooseFile(path));
    recorder.Edited();
    // Content() is "DUMMY ;\n\n" here, so the saved text is that statement, its blank line, then
    // the comment. Append must add after this edited text.
    ASSERT_TRUE(recorder.SaveEdited(recorder.Content() + "// second one;\n\n"));
    ASSERT_TRUE(recorder.Append());
    EXPECT_EQ(test::ReadAll(path), "DUMMY ;\n\n// second one;\n\nDUMMY ;\n\n");
    EXPECT_EQ(recorder.Content(), test::ReadAll(path));

    ASSERT_TRUE(StartMacroReplay(path));
    WaitForReplay();
    EXPECT_EQ(LastReplayEnding(), ReplayEnding::kEndOfFile);
    RefreshTasks();
    const std::string log = History();
    const std::size_t start = log.find("==> Starting batch file " + path);
    const std::size_t end = log.find("<== Ending batch file " + path);
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    // Two DUMMY runs (and the comment, which runs nothing) between the two lines.
    std::size_t ended = 0;
    for (std::size_t at = log.find("DUMMY Ended", start); at != std::string::npos && at < end;
         at = log.find("DUMMY Ended", at + 1))
        ++ended;
    EXPECT_EQ(ended, 2u) << log;
}

TEST_F(MacroRecorderTest, ANameWithoutTheQnmExtensionIsRefused) {
    MacroRecorder recorder;
    recorder.Begin("DUMMY ;");
    EXPECT_FALSE(recorder.ChooseFile(env_.dir_.file("run.txt")));
    EXPECT_EQ(LastGeneralError().line1, kMacroExtensionError);
    // "run.txt" has seven characters, so this compares the tail of the message, whatever directory
    // precedes it. A shorter line2 would make the subtraction wrap and substr throw.
    EXPECT_EQ(LastGeneralError().line2.substr(LastGeneralError().line2.size() - 7), "run.txt");
    EXPECT_TRUE(recorder.File().empty());
    EXPECT_FALSE(recorder.appendEnabled);
    EXPECT_FALSE(recorder.Append());
}

TEST_F(MacroRecorderTest, AFileInCrLfKeepsCrLfAndStillReplays) {
    const std::string path = env_.dir_.file("win.QNM");
    test::WriteAll(path, "// made elsewhere;\r\n\r\n");
    ASSERT_TRUE(AppendStatementToMacro(path, "DUMMY\n;"));
    // The line feed inside the statement is converted as well as the ones added after it, so
    // "DUMMY\n;" becomes two CR LF lines followed by an empty one.
    EXPECT_EQ(test::ReadAll(path), "// made elsewhere;\r\n\r\nDUMMY\r\n;\r\n\r\n");
    ASSERT_TRUE(SaveMacroText(path, "DUMMY ;\n// edited;\n"));
    EXPECT_EQ(test::ReadAll(path), "DUMMY ;\r\n// edited;\r\n");
    ASSERT_TRUE(StartMacroReplay(path));
    WaitForReplay();
    EXPECT_EQ(LastReplayEnding(), ReplayEnding::kEndOfFile);
}

TEST_F(MacroRecorderTest, AnUnwritableMacroFileIsReportedAndNothingIsLost) {
    const std::string path = env_.dir_.file("keep.QNM");
    test::WriteAll(path, "DUMMY ;\n\n");
    // The parent directories do not exist, so the file cannot be created and both writing calls
    // must return false.
    const std::string missingDir = env_.dir_.file("no/such/dir/x.QNM");
    EXPECT_FALSE(AppendStatementToMacro(missingDir, "DUMMY ;"));
    EXPECT_EQ(LastGeneralError().line1, "Impossible to write the macro file");
    EXPECT_FALSE(OverwriteMacroWithStatement(missingDir, "DUMMY ;"));
    EXPECT_EQ(test::ReadAll(path), "DUMMY ;\n\n");
}

}  // namespace
}  // namespace qnw
