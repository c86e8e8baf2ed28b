#include "nucleus/task_threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "common/session.h"
#include "common/file_table.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "nucleus/task_rows.h"
#include "nucleus/system_refusal.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_view.h"

namespace qnw {
namespace {

struct Threads {
    // Guards the controls and every write of a slot's State that depends on whose run
    // the slot holds (a run's end, an abort).
    std::mutex mutex;
    std::array<RunControlPtr, kTaskSlotCount> controls;

    std::mutex event_mutex;
    std::condition_variable event_cv;

    std::mutex error_mutex;
    std::condition_variable error_cv;

    std::mutex live_mutex;
    std::condition_variable live_cv;
    int live = 0;
    // The threads started and not joined yet, and those of them past LeaveTaskThread. A
    // thread that has left still tears down its thread-local data (the window toolkit's
    // among them) after it: the program must join it before it takes anything down.
    std::vector<std::thread> threads;
    std::vector<std::thread::id> left;

    ~Threads() {
        // Threads still running when the program ends (a wait that gave up) are let go.
        for (std::thread& thread : threads)
            if (thread.joinable()) thread.detach();
    }
};
Threads& TheThreads() {
    static Threads threads;
    return threads;
}

bool RunsTasks(int slot) { return slot >= 0 && slot <= kBatchSlot; }

long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string TerminationText(const TaskRun& run) {
    char text[160];
    std::snprintf(text, sizeof text, "Task:%2.2d   Command:%4.4d   Function:%s  is terminated...",
                  run.Slot() + 1, run.CommandNumber.load(), run.Description().c_str());
    return text;
}

// A body's failure that is no return value of its own (a buffer or a thread the system
// refused) is that run's failure, with the system's cause as its last line.
void SetRefusalText(TaskRun& run) {
    const SystemRefusal refusal = RefusalOfCurrentException();
    SetTaskErrorText(run, refusal.message, refusal.detail, refusal.cause);
}

int RunBody(TaskRun& run) {
    try {
        return RunTaskStatement(run);
    } catch (...) {
        SetRefusalText(run);
    }
    return 1;
}

// The failure path of a run: state 5, its error lines in the book, then its turn at the
// runtime-error window, then state 3.
void ReportFailure(TaskRun& run) {
    if (!PublishRunState(run, kTaskErrorPending)) return;
    WriteTaskErrorText(run);
    if (!TakeErrorLockFor(run)) return;
    int32_t normal = kRunNormal;
    if (!run.AbortFlag.compare_exchange_strong(normal, kRunEndedOnError)) {
        ReleaseErrorLockAndWake();
        return;
    }
    ReportRuntimeError(run);
    PublishRunState(run, kTaskEndedOnError);
    if (run.Slot() == kBatchSlot) {
        AppendTaskBookLine(run, TaskWide().BatchStatement(), kBookEndBatchStatement);
    }
}

// What a run does once its statement is parsed and its body has returned: its outputs
// committed or discarded, its end reported and published.
void EndTaskRun(RunControl& control, bool failed) {
    TaskRun& run = control.Run();
    // A body that succeeded has put its outputs in place in Finish; one that returned 0
    // without it gets that here, and a file that cannot be closed or renamed then fails
    // the run. Whatever did not take its name goes before anything is reported or
    // published: a recycled slot never sees this run touch a file again.
    if (!failed) {
        try {
            failed = CommitRunOutputs(run) != 0;
        } catch (...) {
            SetRefusalText(run);
            failed = true;
        }
    }
    DiscardRunOutputs(run);
    // From here on another thread closes what is left itself (nothing is).
    KxeReleaseTable(run.FileTable);
    if (!run.Aborted() && IsCurrentRun(run)) {
        if (failed) {
            ReportFailure(run);
        } else if (run.Slot() == kBatchSlot) {
            AppendTaskBookLine(run, TaskWide().BatchStatement(), kBookEndBatchStatement);
        } else {
            AppendTaskBookLine(run, "", kBookEndTask);
        }
    }
    if (!failed && PublishRunState(run, kTaskDone) && !IsCommandLineBatch()) {
        View().ShowTermination(TerminationText(run));
    }
}

// The last resort of a run whose own report could not be made (no memory even for its
// lines): it ends on its error all the same, so that nothing waits for it.
void EndTaskRunUnreported(TaskRun& run) {
    // Lines that need no memory of their own, where the run's report could not be made.
    static const char kLines[] =
        "Runtime error task\nThe system refused the memory the task needs\n"
        "Free some memory, or give the process higher limits\nCannot allocate memory\n";
    (void)!::write(STDERR_FILENO, kLines, sizeof kLines - 1);
    try {
        DiscardRunOutputs(run);
    } catch (...) {
    }
    try {
        KxeReleaseTable(run.FileTable);
        PublishRunState(run, kTaskEndedOnError);
    } catch (...) {
    }
}

// The thread of one run, from its statement to its end.
void ExecuteTaskRun(RunControl& control) {
    TaskRun& run = control.Run();
    KxeClaimTable(run.FileTable);
    control.SetThreadId(CurrentThreadId());
    control.ApplyNice(NiceOfPriority(run.Priority.load()));

    try {
        // A body that never stamps its own start still shows the time since its statement
        // began, never a clock time.
        MarkTaskStart(run);
        int r = 1;
        try {
            HoldCommitReserve();
            r = ParseTaskStatement(run);
            if (r == 0) {
                if (run.Slot() == kBatchSlot) {
                    {
                        const auto lock = LockRunWrites();
                        if (MayWrite(run)) TaskWide().SetBatchStatement(run.Statement());
                    }
                    AppendTaskBookLine(run, run.Statement(), kBookStartBatchStatement);
                }
                ShowTaskStarted(run);
                r = RunBody(run);
            }
        } catch (...) {
            SetRefusalText(run);
            r = 1;
        }
        EndTaskRun(control, r != 0);
    } catch (...) {
        EndTaskRunUnreported(run);
    }
    ReleaseCommitReserve();
    control.SetThreadId(0);
    control.MarkEnded();
    NotifyRunWaiters();
}

// A run whose thread the system refused ends on the thread that started it, with the
// system's cause, as a run that failed at once: nothing was read or written.
void EndRunWithoutThread(RunControl& control) {
    TaskRun& run = control.Run();
    try {
        SetRefusalText(run);
        KxeClaimTable(run.FileTable);
        MarkTaskStart(run);
        if (run.Slot() == kBatchSlot) {
            const auto lock = LockRunWrites();
            if (MayWrite(run)) TaskWide().SetBatchStatement(run.Statement());
        }
        EndTaskRun(control, true);
    } catch (...) {
        EndTaskRunUnreported(run);
    }
    control.MarkEnded();
    NotifyRunWaiters();
}

}  // namespace

RunControl::RunControl(TaskRunPtr run) : run_(std::move(run)) {}

void RunControl::Suspend() {
    std::lock_guard<std::mutex> lock(mutex_);
    suspended_ = true;
    run_->SetHoldRequested(true);
}

void RunControl::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        suspended_ = false;
        run_->SetHoldRequested(false);
    }
    gate_.notify_all();
}

bool RunControl::Suspended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspended_;
}

void RunControl::OpenForAbort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        run_->SetHoldRequested(false);
    }
    gate_.notify_all();
}

void RunControl::Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    gate_.wait(lock, [this] { return !suspended_ || aborted_; });
}

void RunControl::MarkEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
}

bool RunControl::Ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

void RunControl::SetThreadId(long tid) {
    std::lock_guard<std::mutex> lock(mutex_);
    tid_ = tid;
}

void RunControl::ApplyNice(int nice) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread id is only used while the thread runs, so it cannot name another
    // thread. A refusal (raising a priority needs privileges) leaves the task as it is.
    if (tid_ != 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nice);
}

RunControlPtr CurrentControl(int slot) {
    if (slot < 0 || slot >= kTaskSlotCount) return nullptr;
    Threads& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.controls[static_cast<std::size_t>(slot)];
}

RunControlPtr StartTaskThread(int slot, const std::string& statement, int priority) {
    auto run = std::make_shared<TaskRun>(slot, statement);
    run->Priority.store(priority);
    // The run's thread uses its table without a lock per call; other threads only ask
    // it to close its files.
    KxeReserveTable(run->FileTable);
    auto control = std::make_shared<RunControl>(run);
    std::weak_ptr<RunControl> weak = control;
    run->SetCheckpointHook([weak](TaskRun&) {
        if (RunControlPtr c = weak.lock()) c->Pass();
    });
    Threads& t = TheThreads();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        AttachRun(slot, run);
        t.controls[static_cast<std::size_t>(slot)] = control;
        run->AbortFlag.store(kRunNormal);
        TaskSlot(slot).State.store(kTaskRunning);
    }
    EnterTaskThread();
    try {
        KeepTaskThread(std::thread([control]() mutable {
            {
                RunControlPtr held = std::move(control);
                ExecuteTaskRun(*held);
            }
            LeaveTaskThread();
        }));
    } catch (...) {
        ForgetTaskThread();
        EndRunWithoutThread(*control);
    }
    // This run's own control, even when an abort has already taken it off the slot: the
    // replay waits on it for the run's end.
    return control;
}

bool PublishRunState(TaskRun& run, int state) {
    Threads& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (run.AbortFlag.load() == kRunAbortedByUser || !IsCurrentRun(run)) return false;
    TaskSlot(run.Slot()).State.store(state);
    return true;
}

bool AbortCurrentRun(int slot, int expectedState) {
    if (slot < 0 || slot >= kTaskSlotCount) return false;
    Threads& t = TheThreads();
    RunControlPtr control;
    TaskRunPtr run;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        // Under the lock of PublishRunState: the run's end and the abort cannot cross.
        if (expectedState >= 0 && TaskSlot(slot).State.load() != expectedState) return false;
        const auto writes = LockRunWrites();
        run = CurrentRun(slot);
        if (run) {
            LogEvent(*run, "", kEventAbortedByUser);
            run->AbortFlag.store(kRunAbortedByUser);
            control = t.controls[static_cast<std::size_t>(slot)];
            t.controls[static_cast<std::size_t>(slot)].reset();
            DetachRun(slot);
        }
        TaskSlot(slot).State.store(kTaskFree);
        TaskSlot(slot).PreviousState.store(kTaskFree);
    }
    if (!run) return false;
    if (control) control->OpenForAbort();
    CloseTaskFiles(*run);
    {
        std::lock_guard<std::mutex> lock(t.error_mutex);
    }
    t.error_cv.notify_all();
    NotifyRunWaiters();
    return true;
}

void AbortRunsForQuit() {
    Threads& t = TheThreads();
    std::vector<RunControlPtr> going;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto writes = LockRunWrites();
        for (const RunControlPtr& c : t.controls) {
            if (!c || c->Ended()) continue;
            // A run whose runtime error is already up keeps that; any other one is silent
            // from now on.
            int32_t normal = kRunNormal;
            c->Run().AbortFlag.compare_exchange_strong(normal, kRunAbortedByUser);
            going.push_back(c);
        }
    }
    for (const RunControlPtr& c : going) {
        c->OpenForAbort();
        CloseTaskFiles(c->Run());
    }
    {
        std::lock_guard<std::mutex> lock(t.error_mutex);
    }
    t.error_cv.notify_all();
    NotifyRunWaiters();
}

void SuspendTask(int slot) {
    if (!RunsTasks(slot)) return;
    if (RunControlPtr c = CurrentControl(slot)) c->Suspend();
}

void ResumeTask(int slot) {
    if (!RunsTasks(slot)) return;
    if (RunControlPtr c = CurrentControl(slot)) c->Resume();
}

void StopTask(int slot) {
    if (!RunsTasks(slot)) return;
    if (TaskRunPtr run = CurrentRun(slot)) CloseTaskFiles(*run);
}

int GetTaskPriority(int slot) {
    if (slot == -1) return kPriorityHigh;
    if (!RunsTasks(slot)) return kPriorityNormal;
    TaskRunPtr run = CurrentRun(slot);
    return run ? run->Priority.load() : kPriorityNormal;
}

void SetTaskPriority(int slot, int priority) {
    if (!RunsTasks(slot) || priority < kPriorityIdle || priority > kPriorityCritic) return;
    if (TaskRunPtr run = CurrentRun(slot)) run->Priority.store(priority);
    if (RunControlPtr c = CurrentControl(slot)) c->ApplyNice(NiceOfPriority(priority));
}

int NiceOfPriority(int priority) {
    static const int kNice[] = {19, 10, 5, 0, -5, -10, -15};
    if (priority < 0 || priority > 6) return 0;
    return kNice[priority];
}

void WaitForRunEvent(const std::function<bool()>& until) {
    Threads& t = TheThreads();
    std::unique_lock<std::mutex> lock(t.event_mutex);
    t.event_cv.wait(lock, until);
}

bool WaitForRunEventFor(std::chrono::milliseconds timeout, const std::function<bool()>& until) {
    Threads& t = TheThreads();
    std::unique_lock<std::mutex> lock(t.event_mutex);
    return t.event_cv.wait_for(lock, timeout, until);
}

void NotifyRunWaiters() {
    Threads& t = TheThreads();
    {
        std::lock_guard<std::mutex> lock(t.event_mutex);
    }
    t.event_cv.notify_all();
}

bool TakeErrorLockFor(TaskRun& run) {
    Threads& t = TheThreads();
    std::unique_lock<std::mutex> lock(t.error_mutex);
    bool taken = false;
    t.error_cv.wait(lock, [&] {
        if (run.AbortFlag.load() == kRunAbortedByUser) return true;
        taken = TaskWide().TryTakeErrorLock();
        return taken;
    });
    if (taken && run.AbortFlag.load() == kRunAbortedByUser) {
        TaskWide().ReleaseErrorLock();
        taken = false;
        lock.unlock();
        t.error_cv.notify_all();
    }
    return taken;
}

void ReleaseErrorLockAndWake() {
    Threads& t = TheThreads();
    {
        std::lock_guard<std::mutex> lock(t.error_mutex);
        TaskWide().ReleaseErrorLock();
    }
    t.error_cv.notify_all();
}

int LiveTaskThreads() {
    Threads& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.live_mutex);
    return t.live;
}

namespace {
// Joins the kept threads that have left: each ends as soon as its thread-local data is gone.
void JoinLeftThreads() {
    Threads& t = TheThreads();
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(t.live_mutex);
        // Made before any thread is moved in: a list that cannot grow later would end the
        // program with the threads it holds.
        done.reserve(t.left.size());
        for (auto it = t.threads.begin(); it != t.threads.end();) {
            const auto gone = std::find(t.left.begin(), t.left.end(), it->get_id());
            if (gone == t.left.end()) {
                ++it;
                continue;
            }
            t.left.erase(gone);
            done.push_back(std::move(*it));
            it = t.threads.erase(it);
        }
    }
    for (std::thread& thread : done) thread.join();
}
}  // namespace

void KeepTaskThread(std::thread thread) {
    Threads& t = TheThreads();
    try {
        JoinLeftThreads();
        std::lock_guard<std::mutex> lock(t.live_mutex);
        t.threads.push_back(std::move(thread));
    } catch (...) {
        // No room to keep it: it runs on, unjoined, and still says when it leaves.
        if (thread.joinable()) thread.detach();
    }
}

void ForgetTaskThread() {
    Threads& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.live_mutex);
    --t.live;
    t.live_cv.notify_all();
}

void WaitForTaskThreads() {
    Threads& t = TheThreads();
    {
        std::unique_lock<std::mutex> lock(t.live_mutex);
        t.live_cv.wait(lock, [&] { return t.live == 0; });
    }
    JoinLeftThreads();
}

bool WaitForTaskThreadsFor(std::chrono::milliseconds timeout) {
    Threads& t = TheThreads();
    {
        std::unique_lock<std::mutex> lock(t.live_mutex);
        if (!t.live_cv.wait_for(lock, timeout, [&] { return t.live == 0; })) return false;
    }
    JoinLeftThreads();
    return true;
}

void EnterTaskThread() {
    Threads& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.live_mutex);
    ++t.live;
}

void LeaveTaskThread() {
    Threads& t = TheThreads();
    // Notified under the lock: once a waiter sees no thread left, this one no longer
    // touches anything the program may be taking down.
    std::lock_guard<std::mutex> lock(t.live_mutex);
    --t.live;
    t.left.push_back(std::this_thread::get_id());
    t.live_cv.notify_all();
}

void ResetTaskThreads() {
    Threads& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& c : t.controls) c.reset();
}

}  // namespace qnw
