// The row routines of the task manager on a fake clock: durations, scaling, time
// estimates, priorities and the displays the tick draws.
#include <gtest/gtest.h>

#include <chrono>

#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"
#include "tests/nucleus/nucleus_test_env.h"

namespace qnw {
namespace {

// Fractions of a second are cut, not rounded (59.999 gives 00:00:59), and whole days drop out in
// both directions: 86400 shows as zero, three days and 61 s as 00:01:01, and -60 counts back from
// midnight to 23:59:00.
TEST(FormatDurationTest, WrapsIntoOneDay) {
    struct Case { float seconds; const char* text; };
    const Case cases[] = {
        {59.999f, "00:00:59"}, {3600.0f, "01:00:00"}, {86399.0f, "23:59:59"},
        {86400.0f, "00:00:00"}, {-60.0f, "23:59:00"}, {0.0f, "00:00:00"},
        {3.0f * 86400.0f + 61.0f, "00:01:01"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

// Scaled sizes are truncated: 162 * 1.25 = 202.5 gives 202, and 475 * 1.25 = 593.75 gives 593. The
// limits differ by axis: 620 * 1.25 = 775 is held to 729, below the screen height of 768, while a
// width of 2500 may fill all 1024.
TEST(ScaleToScreenTest, ScalesAndKeepsWithinTheScreen) {
    SetScreenMetrics(1.25f, 1024, 768);
    int w = 0, h = 0;
    ScaleToScreen(w, h, 312, 162);
    EXPECT_EQ(w, 390);
    EXPECT_EQ(h, 202);
    ScaleToScreen(w, h, 475, 620);
    EXPECT_EQ(w, 593);
    EXPECT_EQ(h, 729);
    ScaleToScreen(w, h, 2000, 100);
    EXPECT_EQ(w, 1024);
    // The metrics outlive this test, so the scale goes back to 1 for whatever runs next in the
    // process.
    SetScreenMetrics(1.0f, 1024, 768);
}

class RowsTest : public ::testing::Test {
protected:
    RowsTest() {
        ResetTaskThreads();
        ResetAllTaskRows();
    }
    // The body runs before env_ is destroyed, so the slots are reset while the test environment
    // still exists.
    ~RowsTest() override { ResetTaskThreads(); }
    test::NucleusEnv env_;
};

TEST_F(RowsTest, TimesFollowProgressAndRunningTimeOnly) {
    TaskRunPtr run = env_.Attach(2, "DUMMY;");
    TaskSlot(2).State.store(kTaskRunning);
    MarkTaskStart(*run);
    ApplyResume(2);
    env_.clock_.Advance(std::chrono::seconds(60));

    // Progress too small for an estimate: the two columns keep their texts.
    run->Progress.store(0.00005f);
    ShowTaskTimes(2);
    TaskRowDisplay row = TaskRowOf(2);
    EXPECT_EQ(row.percent, "  0 %");
    EXPECT_EQ(row.done, "00:01:00");
    EXPECT_EQ(row.remaining, "00:00:00");
    EXPECT_EQ(row.estimated, "00:00:00");

    // A quarter done in 60 s gives an estimate of 60 / 0.25 = 240 s, of which 180 s remain.
    run->Progress.store(0.25f);
    ShowTaskTimes(2);
    // The row is held by value, so it has to be fetched again after each update.
    row = TaskRowOf(2);
    EXPECT_EQ(row.percent, " 25 %");
    EXPECT_EQ(row.done, "00:01:00");
    EXPECT_EQ(row.estimated, "00:04:00");
    EXPECT_EQ(row.remaining, "00:03:00");
    EXPECT_EQ(row.status, kRowRunning);

    // Ten minutes suspended do not count.
    ApplySuspend(2);
    EXPECT_EQ(TaskRowOf(2).status, kRowSuspended);
    EXPECT_TRUE(TaskRowOf(2).resumeEnabled);
    env_.clock_.Advance(std::chrono::minutes(10));
    ApplyResume(2);
    ShowTaskTimes(2);
    EXPECT_EQ(TaskRowOf(2).done, "00:01:00");

    // A file being created keeps "CreFil" while the times go on.
    ShowCreatingFile(2);
    env_.clock_.Advance(std::chrono::seconds(5));
    // Progress beyond 1 is shown as 100 %, but only once ShowFileCreated has given the percent
    // column back.
    run->Progress.store(1.5f);
    ShowTaskTimes(2);
    EXPECT_EQ(TaskRowOf(2).percent, "CreFil");
    EXPECT_EQ(TaskRowOf(2).done, "00:01:05");
    ShowFileCreated(2);
    ShowTaskTimes(2);
    EXPECT_EQ(TaskRowOf(2).percent, "100 %");
}

TEST_F(RowsTest, DisplaysOfEachState) {
    env_.Attach(4, "DUMMY;");
    TaskRowDisplay idle = TaskRowOf(4);
    EXPECT_EQ(idle.status, "      idle");
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(idle.statusColour, (Rgb{0, 128, 128}));
    EXPECT_FALSE(idle.infosEnabled);
    EXPECT_EQ(idle.done, "00:00:00");

    ShowTaskDone(4);
    TaskRowDisplay done = TaskRowOf(4);
    EXPECT_EQ(done.status, "terminated");
    EXPECT_EQ(done.statusColour, (Rgb{255, 0, 255}));
    EXPECT_TRUE(done.infosEnabled);
    EXPECT_FALSE(done.abortEnabled || done.suspendEnabled || done.priorityButtonsEnabled);
    EXPECT_EQ(done.percent, "100 %");

    ShowTaskFailed(4);
    EXPECT_EQ(TaskRowOf(4).status, "runtime error");
    EXPECT_EQ(TaskRowOf(4).statusColour, (Rgb{255, 255, 0}));
    ResetTaskRow(4);
    // Comparing the whole row with the first snapshot catches any compared field that the done or
    // failed display left behind.
    EXPECT_EQ(TaskRowOf(4), idle);
}

TEST_F(RowsTest, PriorityStepsStopAtTheEnds) {
    TaskRunPtr run = env_.Attach(1, "DUMMY;");
    TaskSlot(1).State.store(kTaskRunning);
    run->Priority.store(kPriorityCritic);
    // A step past either end leaves the level unchanged; it neither wraps nor leaves the range.
    ChangeTaskPriority(1, +1);
    EXPECT_EQ(run->Priority.load(), kPriorityCritic);
    run->Priority.store(kPriorityIdle);
    ChangeTaskPriority(1, -1);
    EXPECT_EQ(run->Priority.load(), kPriorityIdle);
    run->Priority.store(kPriorityLower);
    ChangeTaskPriority(1, +1);
    // The slot has no thread here: the logical level is what the row and the log show.
    EXPECT_EQ(TaskRowOf(1).priority, "Normal");
    EXPECT_EQ(TaskRowOf(1).priorityColour, (Rgb{255, 255, 255}));
    // The std::string operand makes this a comparison of text, padding blanks included, even
    // against a plain character pointer.
    EXPECT_EQ(TaskManagerPriorityName(4), std::string(" High "));
    EXPECT_EQ(TaskManagerPriorityName(0), std::string("  Idle"));
}

}  // namespace
}  // namespace qnw
