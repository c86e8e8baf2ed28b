// The task-body runtime: progress of its loops, its information file and end lines, and
// the run's end, which must not call a run done when its files could not be closed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "common/file_replacement.h"
#include "common/file_table.h"
#include "common/text_utils.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Keeps what the task system shows the user, so a test can compare it afterwards. The calls can
// come from a run's thread while the test's own thread reads, which is why both lists are touched
// under the mutex and handed out as copies.
class ErrorView : public NullTaskView {
public:
    // Slot and the three lines are joined with bars, so one string comparison checks them
    // together: slot 0 with lines a, b, c is kept as "0|a|b|c".
    void ShowRuntimeError(int slot, const std::string& line1, const std::string& line2,
                          const std::string& line3) override {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(std::to_string(slot) + "|" + line1 + "|" + line2 + "|" + line3);
    }
    void ShowTermination(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        terminations_.push_back(text);
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    std::vector<std::string> Terminations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return terminations_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> errors_, terminations_;
};

// With ly = 4 the progress seen inside row y is y / 4: row 0 still sees the starting 0, row 1 sees
// 0.25, row 3 sees 0.75. A second loop then checks that a non-zero result from the row function
// ends the loop and becomes its result.
TEST(TaskBodyRuntime, RowLoopSetsProgressBeforeEveryRowButTheFirstAndStopsOnFailure) {
    test::NucleusEnv env;
    ModifyCurrentParameters([](ParameterSet& s) { s.ly = 4; });
    TaskRunPtr run = env.Attach(0, "DUMMY ;");
    run->Parameters = CurrentParameters();
    TaskBodyRuntime body(*run);
    std::vector<float> seen;
    EXPECT_EQ(body.ForEachRow([&](int) {
        seen.push_back(run->Progress.load());
        return 0;
    }),
              0);
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    int rows = 0;
    // The comma expression counts the row before it decides: row 0 returns 0, row 1 returns what
    // Fail gives, and rows 2 and 3 are not entered, so the count stays at 2.
    EXPECT_EQ(body.ForEachRow([&](int y) { return ++rows, y == 1 ? body.Fail("a", "b", "c") : 0; }), 1);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(run->ErrorLines().ErrorMessage, "a");
}

TEST(TaskBodyRuntime, EveryDataFileAccessPassesTheSuspendCheckpoint) {
    // A suspend must stop a body at its next file access, whichever helper it uses.
    test::NucleusEnv env;
    TaskRunPtr run = env.Attach(0, "DUMMY ;");
    run->Parameters = CurrentParameters();
    int passed = 0;
    // The hook counts and returns, and the hold stays requested through the whole test, so each
    // case below meets a pending hold without the test's thread being parked.
    run->SetCheckpointHook([&](TaskRun&) { ++passed; });
    run->SetHoldRequested(true);
    TaskBodyRuntime body(*run);
    std::vector<float> values(4, 0.0f);
    int kind = 0;
    const std::string missing = env.dir_.file("missing.QN2");
    // The cases share one shape, a call returning 0 or an error, so a new file helper of the body
    // is covered by adding a line to the table.
    struct Case { const char* what; std::function<int()> call; };
    const Case cases[] = {
        {"open", [&] { return body.OpenInput(0, missing, kind, kOpenHintName); }},
        {"read row", [&] { return body.ReadRow(0, 0, values, "f", "m"); }},
        {"write row", [&] { return body.WriteRow(0, 0, values, "f", "m"); }},
        {"read spectrum", [&] { return body.ReadSpectrum(0, 0, 0, values, "f", "m"); }},
        {"write spectrum", [&] { return body.WriteSpectrum(0, 0, 0, values, "f", "m"); }},
        {"read next spectrum", [&] { return body.ReadNextSpectrum(0, values, "f", "m"); }},
        {"write next spectrum", [&] { return body.WriteNextSpectrum(0, values, "f", "m"); }},
    };
    for (const Case& c : cases) {
        const int before = passed;
        EXPECT_EQ(c.call(), 1) << c.what;  // nothing is open: each fails, after its checkpoint
        // Greater than, not one more: a helper may pass several checkpoints in a call, but it must
        // pass at least one.
        EXPECT_GT(passed, before) << c.what;
    }
}

TEST(TaskBodyRuntime, InformationFileAndEndLines) {
    test::NucleusEnv env;
    TaskRunPtr run = env.Attach(3, "DUMMY ;");
    TaskBodyRuntime body(*run);
    // The title is framed here, while the lines are written as given: they bring their own
    // newline.
    body.WriteInformation("Title", {"-> A : 1\n", "(note)\n"});
    EXPECT_EQ(test::ReadAll(TaskInfoPath(3)), "=> Title <=\n-> A : 1\n(note)\n");
    // The book has to be open before Finish, whose "Correct end" line is looked for in it; the
    // "Ended" line goes to the pending log instead.
    OpenTaskBook(*run);
    EXPECT_EQ(body.Finish(), 0);
    EXPECT_NE(test::ReadAll(TaskBookPath(3)).find("Correct end"), std::string::npos);
    EXPECT_NE(PendingLogText().find("Ended"), std::string::npos) << PendingLogText();
}

// A limit on file size plays the full disk. The run writes its cube without error and fails at the
// close inside Finish, and the test then looks at each place where success could have been
// announced: the view, the slot's state, the book, the log and the output's name.
TEST(TaskRunEnd, AFailedCloseIsARuntimeErrorBeforeAnyCorrectEndAndKeepsTheOlderOutput) {
    test::NucleusEnv env;
    ModifyCurrentParameters([](ParameterSet& s) {
        s.lx = 8;
        s.ly = 8;
        s.lz = 8;
    });
    ErrorView view;
    SetTaskView(&view);
    ResetTaskThreads();
    ResetTaskRunner();
    ResetAllTaskRows();
    const std::string out = env.dir_.file("full.QN3");
    // Text that no cube file would hold, so the last checks can tell whether the failed run
    // replaced what stood under the output's name.
    test::WriteAll(out, "older output");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. Ignored, it lets
    // the write fail with EFBIG, the "File too large" expected below.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    RegisterTaskBody("DUMMY", [&](TaskRun& run) {
        TaskBodyRuntime body(run);
        if (body.CreateOutput(1, 3, out)) return 1;
        std::vector<float> s(8, 1.0f);
        // 8 x 8 spectra of 8 floats make 64 x 32 = 2048 bytes of data, well over the 256 bytes
        // allowed afterwards, so what is still buffered has no room.
        for (int i = 0; i < 64; ++i)
            if (body.WriteNextSpectrum(1, s, out, "Error writing")) return 1;
        // A full disk from here on: the spectra still held in the buffer cannot land.
        struct rlimit small = saved;
        // Just the soft limit goes down. The hard one keeps its value, so the process may raise
        // the soft limit again without privileges.
        small.rlim_cur = 256;
        ::setrlimit(RLIMIT_FSIZE, &small);
        return body.Finish();
    });
    StartTaskThread(0, "DUMMY ;", kPriorityLower);
    WaitForTaskThreads();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal handling belong to the whole process, so both are put back before the first
    // assertion that could leave the test.
    std::signal(SIGXFSZ, previous);
    while (RuntimeErrorSlot() >= 0) ContinueAfterError();
    const std::vector<std::string> errors = view.Errors();
    // Exactly one error: the failed close must be neither silent nor reported twice. The assertion
    // stops the test here because the next check reads errors[0].
    ASSERT_EQ(errors.size(), 1u);
    // The close's own text, and the system's reason for it.
    EXPECT_EQ(errors[0], "0|Error closing the data files|" + AbbreviateText(out, 70) +
                             "|KXE62 Close file : cannot close file (File too large)");
    EXPECT_TRUE(view.Terminations().empty());
    EXPECT_NE(TaskSlot(0).State.load(), kTaskDone);
    EXPECT_EQ(test::ReadAll(TaskBookPath(0)).find("Correct end"), std::string::npos);
    EXPECT_EQ(PendingLogText().find(" Ended"), std::string::npos);
    EXPECT_EQ(test::ReadAll(out), "older output");
    // The unfinished output must not stay behind under its temporary name either.
    for (const auto& e : std::filesystem::directory_iterator(env.dir_.path())) {
        std::string host;
        long pid = 0;
        EXPECT_FALSE(ParseTemporaryName(e.path().filename().string(), host, pid)) << e.path();
    }
    ResetTaskThreads();
    ResetTaskRunner();
    SetTaskView(nullptr);
}

}  // namespace
}  // namespace qnw
