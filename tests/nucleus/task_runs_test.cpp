// Task runs end to end on a fake clock with a recording view: allocation and recycling,
// suspend, resume and abort, the silence of an aborted run, runtime errors one at a
// time, and the log flush of the tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/error_box.h"
#include "common/user_interface.h"
#include "nucleus/macro_replay.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"
#include "tests/nucleus/nucleus_test_env.h"

namespace qnw {
namespace {

class RecordingView : public NullTaskView {
public:
    void UpdateTaskRow(int slot, const TaskRowDisplay& row) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_[slot] = row;
    }
    bool ConfirmAbort(int slot, const std::string& line1, const std::string& line2) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            confirmations_.push_back(std::to_string(slot) + "|" + line1 + "|" + line2);
        }
        if (while_confirming) while_confirming();
        return confirm_;
    }
    void ShowNoFreeTask() override { ++no_free_; }
    void ShowTermination(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        terminations_.push_back(text);
    }
    void ShowRuntimeError(int slot, const std::string& line1, const std::string&,
                          const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        runtime_errors_.push_back(std::to_string(slot) + "|" + line1);
    }

    std::string Status(int slot) {
        std::lock_guard<std::mutex> lock(mutex_);
        return rows_[slot].status;
    }
    std::vector<std::string> Terminations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return terminations_;
    }
    std::vector<std::string> RuntimeErrors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runtime_errors_;
    }
    std::vector<std::string> Confirmations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return confirmations_;
    }

    std::atomic<int> no_free_{0};
    bool confirm_ = true;
    std::function<void()> while_confirming;  // runs while the confirmation is up

private:
    std::mutex mutex_;
    std::map<int, TaskRowDisplay> rows_;
    std::vector<std::string> terminations_, runtime_errors_, confirmations_;
};

// Waits (real time, generously) until the condition holds; false if it never does.
template <typename Pred>
bool WaitUntil(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// A body that reports each step through its checkpoint and ends when released (or,
// for a run marked to fail, fails then).
struct HeldBody {
    std::atomic<bool> release{false};
    std::atomic<bool> fail{false};
    std::atomic<int> steps{0};
    std::atomic<int> after_release{0};

    int operator()(TaskRun& run) {
        while (!release.load()) {
            run.SetProgress(0.5f);
            ++steps;
            std::this_thread::yield();
            if (run.Aborted()) break;
        }
        run.Checkpoint();
        ++after_release;
        AppendTaskBookInfo(run, "late line");
        LogEvent(run, "", kEventEnded);
        if (fail.load()) {
            SetTaskErrorText(run, "it failed", "file.QN2", "hint");
            return 1;
        }
        return 0;
    }
};

class TaskRunsTest : public ::testing::Test {
protected:
    TaskRunsTest() {
        SetTaskView(&view_);
        ResetTaskThreads();
        ResetTaskRunner();
        ResetAllTaskRows();
        RegisterTaskBody("DUMMY", [this](TaskRun& run) { return body_(run); });
    }
    ~TaskRunsTest() override {
        body_.release = true;
        for (int slot = 0; slot < kBatchSlot; ++slot) ResumeTask(slot);
        while (RuntimeErrorSlot() >= 0) ContinueAfterError();
        WaitForTaskThreads();
        ResetTaskThreads();
        ResetTaskRunner();
        SetTaskView(nullptr);
    }

    int State(int slot) { return TaskSlot(slot).State.load(); }
    // What reached the history plus what the next tick will write there.
    std::string AllLog() { return test::ReadAll(env_.dir_.file("obs.QNL")) + PendingLogText(); }
    bool WaitForState(int slot, int state) {
        return WaitUntil([&] { return State(slot) == state; });
    }

    test::NucleusEnv env_;
    RecordingView view_;
    HeldBody body_;
};

TEST_F(TaskRunsTest, FifteenMenuSlotsThenNoFreeTaskThenRecycling) {
    for (int i = 0; i < kMenuSlotCount; ++i) EXPECT_EQ(StartTask("DUMMY;"), i);
    EXPECT_EQ(StartTask("DUMMY;"), -1);
    EXPECT_EQ(view_.no_free_.load(), 1);
    EXPECT_EQ(State(kBatchSlot), kTaskFree);  // kept for the batch

    body_.release = true;
    for (int i = 0; i < kMenuSlotCount; ++i) ASSERT_TRUE(WaitForState(i, kTaskDone));
    RefreshTasks();
    EXPECT_EQ(view_.Status(3), kRowDone);
    EXPECT_EQ(view_.Terminations().size(), 15u);

    body_.release = false;
    EXPECT_EQ(StartTask("DUMMY;"), 0);
    for (int i = 1; i < kMenuSlotCount; ++i) {
        EXPECT_EQ(State(i), kTaskFree);
        EXPECT_EQ(view_.Status(i), kRowIdle);
    }
}

TEST_F(TaskRunsTest, SuspendHoldsTheRunUntilOneResume) {
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    RefreshTasks();
    EXPECT_EQ(view_.Status(0), kRowRunning);
    ASSERT_TRUE(WaitUntil([&] { return body_.steps.load() > 0; }));

    // Two suspend requests (the second a repeat) and then a single resume.
    RequestSuspend(0);
    RefreshTasks();
    RequestSuspend(0);
    RefreshTasks();
    EXPECT_EQ(view_.Status(0), kRowSuspended);
    body_.release = true;
    // Held at its checkpoint: it does not get past the loop while suspended.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(body_.after_release.load(), 0);
    EXPECT_EQ(State(0), kTaskSuspended);

    RequestResume(0);
    RefreshTasks();
    ASSERT_TRUE(WaitForState(0, kTaskDone));
    RefreshTasks();
    EXPECT_EQ(view_.Status(0), kRowDone);
    // A click that comes after the end does not hide it.
    RequestSuspend(0);
    EXPECT_EQ(State(0), kTaskDone);
}

TEST_F(TaskRunsTest, SuspendThenResumeInOneSecondLeavesTheSlotAlone) {
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    RefreshTasks();
    RequestSuspend(0);
    RequestResume(0);
    RefreshTasks();
    EXPECT_EQ(view_.Status(0), kRowRunning);
    EXPECT_FALSE(CurrentControl(0)->Suspended());
}

TEST_F(TaskRunsTest, CancelledAbortGivesTheRowBack) {
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    ASSERT_TRUE(WaitUntil([&] { return body_.steps.load() > 0; }));
    RefreshTasks();
    view_.confirm_ = false;
    RequestAbort(0);
    RefreshTasks();
    ASSERT_EQ(view_.Confirmations().size(), 1u);
    EXPECT_EQ(view_.Confirmations()[0], "0|Task #01     Command #0012|Dummy operation");
    EXPECT_EQ(State(0), kTaskRunning);
    EXPECT_EQ(view_.Status(0), kRowRunning);
    EXPECT_EQ(TaskWide().ErrorTask.load(), -1);
    EXPECT_EQ(AllLog().find("Aborted by user"), std::string::npos);
}

TEST_F(TaskRunsTest, ARunThatEndsWhileItsAbortIsConfirmedKeepsItsEnd) {
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    ASSERT_TRUE(WaitUntil([&] { return body_.steps.load() > 0; }));
    RefreshTasks();
    view_.while_confirming = [&] {
        body_.release = true;
        ASSERT_TRUE(WaitForState(0, kTaskDone));
    };
    RequestAbort(0);
    RefreshTasks();
    ASSERT_EQ(view_.Confirmations().size(), 1u);
    EXPECT_EQ(State(0), kTaskDone);
    EXPECT_EQ(view_.Status(0), kRowDone);
    EXPECT_NE(CurrentRun(0), nullptr);
    const std::string log = AllLog();
    EXPECT_NE(log.find("H01 DUMMY Ended"), std::string::npos) << log;
    EXPECT_EQ(log.find("Aborted by user"), std::string::npos) << log;
}

TEST_F(TaskRunsTest, AbortedSuspendedRunIsReleasedAndStaysSilentBesideTheNextRun) {
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    ASSERT_TRUE(WaitUntil([&] { return body_.steps.load() > 0; }));
    RefreshTasks();
    RequestSuspend(0);
    RefreshTasks();
    TaskRunPtr old_run = CurrentRun(0);
    RequestAbort(0);
    RefreshTasks();
    EXPECT_EQ(State(0), kTaskFree);
    EXPECT_EQ(view_.Status(0), kRowIdle);
    EXPECT_EQ(CurrentRun(0), nullptr);

    // The freed slot takes a new task while the aborted body is still going.
    body_.release = false;
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    TaskRunPtr new_run = CurrentRun(0);
    ASSERT_NE(new_run, old_run);
    // The aborted run left its gate and ends; it must write nothing anywhere.
    ASSERT_TRUE(WaitUntil([&] { return old_run.use_count() == 1; }));
    EXPECT_EQ(State(0), kTaskRunning);
    const std::string pending = AllLog();
    EXPECT_EQ(pending.find("#0012 [01.Lower] 14:03:27 H01 DUMMY Ended"), std::string::npos) << pending;
    EXPECT_EQ(pending.find("#0012 [01.Lower] 14:03:27 H01 DUMMY Info: late line"), std::string::npos)
        << pending;
    EXPECT_NE(pending.find("\n<= #0012 [01.Lower] 14:03:27 H01 DUMMY Aborted by user"),
              std::string::npos) << pending;
    EXPECT_TRUE(view_.Terminations().empty());
    EXPECT_EQ(test::ReadAll(TaskBookPath(0)).find("late line"), std::string::npos);

    body_.release = true;
    ASSERT_TRUE(WaitForState(0, kTaskDone));
    // The notice follows the published end.
    EXPECT_TRUE(WaitUntil([&] { return view_.Terminations().size() == 1u; }));
    EXPECT_EQ(view_.Terminations().size(), 1u);
}

TEST_F(TaskRunsTest, TwoFailuresAreReportedOneAtATime) {
    body_.fail = true;
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    ASSERT_EQ(StartTask("DUMMY;"), 1);
    body_.release = true;
    ASSERT_TRUE(WaitUntil([&] { return view_.RuntimeErrors().size() == 1u; }));
    const int first = RuntimeErrorSlot();
    const int second = 1 - first;
    ASSERT_TRUE(WaitForState(first, kTaskEndedOnError));
    ASSERT_TRUE(WaitForState(second, kTaskErrorPending));
    RefreshTasks();
    EXPECT_EQ(view_.Status(second), kRowFailed);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(view_.RuntimeErrors().size(), 1u);

    body_.fail = false;
    body_.release = false;
    // Nothing starts meanwhile (a dialog left open through the failure included).
    EXPECT_EQ(StartTask("DUMMY;"), -1);
    EXPECT_EQ(State(2), kTaskFree);

    ContinueAfterError();
    ASSERT_TRUE(WaitUntil([&] { return view_.RuntimeErrors().size() == 2u; }));
    EXPECT_EQ(view_.RuntimeErrors()[1], std::to_string(second) + "|it failed");
    EXPECT_EQ(RuntimeErrorSlot(), second);
    ContinueAfterError();
    EXPECT_FALSE(TaskWide().ErrorLockTaken());
    const std::string pending = AllLog();
    EXPECT_NE(pending.find("[01.Lower] 14:03:27 H01 DUMMY Runtime error : aborted..."), std::string::npos);
    EXPECT_NE(pending.find("[02.Lower] 14:03:27 H01 DUMMY Runtime error : aborted..."), std::string::npos);
    EXPECT_TRUE(view_.Terminations().empty());
}

TEST_F(TaskRunsTest, AnErrorOnScreenIsAcknowledgedEvenWhenItsRunLeftTheSlot) {
    // The abort of a run confirmed just as it took the error lock detaches it; its
    // window is up all the same, and "Continue after error" must give the lock back.
    TaskRunPtr run = env_.Attach(2, "DUMMY ;");
    ASSERT_TRUE(TaskWide().TryTakeErrorLock());
    DetachRun(2);
    ReportRuntimeError(*run);
    EXPECT_EQ(RuntimeErrorSlot(), 2);
    ContinueAfterError();
    EXPECT_FALSE(TaskWide().ErrorLockTaken());
    EXPECT_EQ(RuntimeErrorSlot(), -1);
}

TEST_F(TaskRunsTest, BatchModeReportsARuntimeErrorWithoutWaiting) {
    SetCommandLineBatch(true);
    TaskWide().SetBatchFile("/obs/run.QNM");
    TaskRunPtr run = env_.Attach(kBatchSlot, "NOSUCHOP ;");
    run->SetKeyword("NOSUCHOP");
    ASSERT_TRUE(TaskWide().TryTakeErrorLock());
    ReportRuntimeError(*run);
    EXPECT_FALSE(TaskWide().ErrorLockTaken());
    EXPECT_EQ(RuntimeErrorSlot(), -1);
    EXPECT_TRUE(view_.RuntimeErrors().empty());
    EXPECT_NE(PendingLogText().find("NOSUCHOP Runtime error : aborted..."), std::string::npos);
    EXPECT_NE(test::ReadAll(TaskBookPath(kBatchSlot)).find(" Runtime error, aborted... NOSUCHOP"),
              std::string::npos);
    const GeneralErrorLines box = LastGeneralError();
    EXPECT_EQ(box.line1, "There was an error in this QNM execution. Look to corresponding QNL log file");
    EXPECT_EQ(box.line2, "Executing batch is: /obs/run.QNM");
    EXPECT_EQ(box.line3, "This QNM will abort, but global QNB (remaining QNM) will continue after OK ...");
}

TEST_F(TaskRunsTest, AStartRacingAnAbortStillHandsBackItsRunsControl) {
    // The replay waits on the control it is given; an abort right after the start must
    // not leave it with none.
    body_.release = true;
    std::atomic<bool> stop{false};
    std::thread aborter([&] {
        while (!stop.load()) AbortCurrentRun(kBatchSlot);
    });
    int missing = 0;
    for (int i = 0; i < 200; ++i) {
        if (!StartTaskThread(kBatchSlot, "DUMMY;", kPriorityLower)) ++missing;
    }
    stop = true;
    aborter.join();
    WaitForTaskThreads();
    EXPECT_EQ(missing, 0);
}

TEST_F(TaskRunsTest, TickFlushesThePendingLogToTheSessionLogAndTheHistory) {
    ASSERT_EQ(StartSessionLog(), 0);
    QueuePendingLog("\nfirst line");
    QueuePendingLog("\nsecond line");
    RefreshTasks();
    EXPECT_EQ(PendingLogLength(), 0u);
    const std::string log = test::ReadAll(SessionLogPath());
    EXPECT_NE(log.find("\nfirst line\nsecond line"), std::string::npos) << log;
    const std::string qnl = test::ReadAll(env_.dir_.file("obs.QNL"));
    EXPECT_NE(qnl.find("\nfirst line\nsecond line"), std::string::npos) << qnl;

    // A history that cannot be written keeps the text for the next tick.
    ModifyCurrentParameters([&](ParameterSet& s) { s.historyFileName = env_.dir_.file("no/such.QNL"); });
    SetCommandLineBatch(true);  // the error box must not wait
    QueuePendingLog("\nthird line");
    RefreshTasks();
    EXPECT_EQ(PendingLogText(), "\nthird line");
    EXPECT_EQ(LastGeneralError().line1, "Error writing the history file .QNL");

    // The session-end line closes and deletes the session log.
    ModifyCurrentParameters([&](ParameterSet& s) { s.historyFileName = env_.dir_.file("obs.QNL"); });
    ClearPendingLog();
    LogEvent(0, "", kEventSessionEnd);
    RefreshTasks();
    EXPECT_FALSE(std::filesystem::exists(SessionLogPath()));
    EXPECT_NE(test::ReadAll(env_.dir_.file("obs.QNL")).find("\nEND  14:03:27 Session terminated"),
              std::string::npos);
}

TEST_F(TaskRunsTest, MacroReplayAbortedFromTheBatchRowEndsWithItsUserAbortLine) {
    test::WriteAll(env_.dir_.file("m.QNM"), "DUMMY;\n\nDUMMY;\n\n");
    ASSERT_TRUE(StartMacroReplay(env_.dir_.file("m.QNM")));
    EXPECT_FALSE(StartMacroReplay(env_.dir_.file("m.QNM")));
    EXPECT_EQ(LastGeneralError().line1, "Macro task #16 is already busy");
    ASSERT_TRUE(WaitUntil([&] { return body_.steps.load() > 0; }));
    RequestAbort(kBatchSlot);
    EXPECT_EQ(view_.Confirmations().back(), "15|Task #16     Macro batch|");
    WaitForReplay();
    EXPECT_EQ(LastReplayEnding(), ReplayEnding::kUserAbort);
    EXPECT_EQ(State(kBatchSlot), kTaskFree);
    EXPECT_EQ(TaskWide().BatchStop.load(), 1);
    const std::string pending = PendingLogText();
    EXPECT_NE(pending.find("\n<== User aborting batch file " + env_.dir_.file("m.QNM")), std::string::npos);
    // Only the first statement ran.
    EXPECT_EQ(pending.find("#0013"), std::string::npos) << pending;
    // The Macro button takes a new replay after a stopped one.
    body_.release = true;
    ASSERT_TRUE(StartMacroReplay(env_.dir_.file("m.QNM")));
    WaitForReplay();
    EXPECT_EQ(LastReplayEnding(), ReplayEnding::kEndOfFile);
}

TEST_F(TaskRunsTest, NoStatementOfAReplayStartsWhileItsAbortQuestionIsOpen) {
    test::WriteAll(env_.dir_.file("m.QNM"), "DUMMY;\n\nDUMMY;\n\nDUMMY;\n\n");
    std::atomic<int> started{0};
    RegisterTaskBody("DUMMY", [&](TaskRun& run) {
        ++started;
        return body_(run);
    });
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        started = 0;
        body_.release = false;
        body_.after_release = 0;
        ASSERT_TRUE(StartMacroReplay(env_.dir_.file("m.QNM")));
        ASSERT_TRUE(WaitUntil([&] { return started.load() == 1; }));
        int startedWhileAsked = -1;
        view_.confirm_ = confirm;
        view_.while_confirming = [&] {
            // The running statement ends while the user reads the question; the replay
            // is given every chance to go on with the next one.
            body_.release = true;
            WaitUntil([&] { return State(kBatchSlot) == kTaskDone; });
            WaitForRunEventFor(std::chrono::milliseconds(200), [&] { return started.load() > 1; });
            startedWhileAsked = started.load();
        };
        RequestAbort(kBatchSlot);
        view_.while_confirming = nullptr;
        WaitForReplay();
        EXPECT_EQ(startedWhileAsked, 1);
        EXPECT_EQ(LastReplayEnding(), confirm ? ReplayEnding::kUserAbort : ReplayEnding::kEndOfFile);
        EXPECT_EQ(started.load(), confirm ? 1 : 3);
    }
}

TEST_F(TaskRunsTest, NothingStartsWhileARuntimeErrorWaitsForItsAcknowledgement) {
    TaskRunPtr run = env_.Attach(2, "DUMMY ;");
    ASSERT_TRUE(TaskWide().TryTakeErrorLock());
    ReportRuntimeError(*run);
    // A dialog that stayed open through the failure executes now.
    EXPECT_EQ(StartTask("DUMMY;"), -1);
    EXPECT_EQ(LastGeneralError().line1, "A runtime error waits for \"Continue after error\"");
    EXPECT_EQ(State(0), kTaskFree);
    ContinueAfterError();
    EXPECT_EQ(StartTask("DUMMY;"), 0);
}

TEST_F(TaskRunsTest, SuspendAndResumeBookTheirLineOncePerChange) {
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    ASSERT_TRUE(WaitUntil([&] { return body_.steps.load() > 0; }));
    auto count = [&](const std::string& word) {
        const std::string log = AllLog();
        int n = 0;
        for (std::size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1)) ++n;
        return n;
    };
    RequestSuspend(0);
    RequestSuspend(0);  // already asked: no second line
    RefreshTasks();
    EXPECT_EQ(count(" Suspended"), 1);
    RequestResume(0);
    RefreshTasks();
    EXPECT_EQ(count(" Resumed"), 1);
    body_.release = true;
    ASSERT_TRUE(WaitForState(0, kTaskDone));
    RequestSuspend(0);  // an ended task has nothing to suspend
    EXPECT_EQ(count(" Suspended"), 1);
}

TEST_F(TaskRunsTest, WaitingForTheThreadsOutlastsTheirThreadLocalData) {
    // A task thread tears down its thread-local data (the window toolkit's caches of a
    // body that drew texts, say) after its body has ended: the end of the program waits
    // for that too, or it would take down what the thread still touches.
    static std::atomic<int> tornDown{0};
    struct SlowToGo {
        bool used = false;
        ~SlowToGo() {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++tornDown;
        }
    };
    RegisterTaskBody("DUMMY", [](TaskRun&) {
        thread_local SlowToGo local;
        local.used = true;
        return 0;
    });
    ASSERT_TRUE(StartTaskThread(0, "DUMMY;", kPriorityLower));
    WaitForTaskThreads();
    EXPECT_EQ(tornDown.load(), 1);
    ASSERT_TRUE(StartTaskThread(1, "DUMMY;", kPriorityLower));
    EXPECT_TRUE(WaitForTaskThreadsFor(std::chrono::seconds(30)));
    EXPECT_EQ(tornDown.load(), 2);
}

}  // namespace
}  // namespace qnw

namespace qnw {
namespace {

TEST_F(TaskRunsTest, ABodyThatNeverStampsItsStartCountsFromItsStatement) {
    // The held body never calls MarkTaskStart: its elapsed time is not a clock time.
    ASSERT_EQ(StartTask("DUMMY;"), 0);
    ASSERT_TRUE(WaitUntil([&] { return body_.steps.load() > 0; }));
    env_.clock_.Advance(std::chrono::seconds(5));
    ShowTaskTimes(0);
    EXPECT_EQ(TaskRowOf(0).done, "00:00:05");
}

}  // namespace
}  // namespace qnw
