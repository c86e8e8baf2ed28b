#pragma once
// Task threads: one detached thread per started statement, bound to its run. This layer
// holds, beside each slot's current run, the run's control: the cooperative suspend gate,
// the end signal that the macro replay waits on, and the thread's identity for its
// operating-system priority.
//
// Every decision about a slot's State that a task thread takes goes through
// PublishRunState, under the same lock as the abort confirmation, so a run that has
// been aborted (or replaced in its slot) can never write the slot again.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "nucleus/task_table.h"

namespace qnw {

class RunControl {
public:
    explicit RunControl(TaskRunPtr run);
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    TaskRun& Run() const { return *run_; }
    const TaskRunPtr& RunPtr() const { return run_; }

    // The gate. Suspend holds the run at its next checkpoint; one Resume always lets it
    // go, however many Suspends came before; an abort opens it for good.
    void Suspend();
    void Resume();
    bool Suspended() const;
    void OpenForAbort();
    // Called at the run's checkpoints (its own thread): waits while suspended.
    void Pass();

    // The end of the run's thread (after its files are closed and its state published).
    void MarkEnded();
    bool Ended() const;

    // The thread's operating-system id while it runs (0 before and after).
    void SetThreadId(long tid);
    // Applies a nice value to the thread while it still runs; best effort.
    void ApplyNice(int nice);

private:
    const TaskRunPtr run_;
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool suspended_ = false;
    bool aborted_ = false;
    bool ended_ = false;
    long tid_ = 0;
};
using RunControlPtr = std::shared_ptr<RunControl>;

// The control of the slot's current run (null when none).
RunControlPtr CurrentControl(int slot);

// Creates a run of the statement for the slot, attaches it (State 1, AbortFlag 0) and
// starts its detached thread at the given logical priority. The thread runs the
// statement end to end (parse, body, error report, book end line, files closed, state,
// termination notice). Returns the run's control.
RunControlPtr StartTaskThread(int slot, const std::string& statement, int priority);

// Writes the slot's State for the run only while the run is the slot's current one
// and has not been aborted; false otherwise (then nothing is written).
bool PublishRunState(TaskRun& run, int state);

// Confirmed abort of the slot's current run: " Aborted by user" logged, abort flag 1,
// gate opened, its files closed, the run detached from the slot, State and
// PreviousState 0. Every waiter of the run's end is woken. False when the slot holds
// no run. With an expected state, nothing is done (false) unless the slot's State is
// still that one: a run that published its end while the user was asked is not
// aborted after the fact.
bool AbortCurrentRun(int slot, int expectedState = -1);

// Quit: every run still going is aborted without a line of its own (the caller logs
// " Aborting exit..."): flag set under the lock of the runs' writes, so none writes its
// slot, log, book or runtime error again; gates opened; files closed and outputs that did
// not take their names removed.
void AbortRunsForQuit();

// Thread controls by slot 0..15 (other slots do nothing).
void SuspendTask(int slot);
void ResumeTask(int slot);
// Closes the files of the slot's current run; a run that already ended is left alone
// otherwise.
void StopTask(int slot);
// Logical priority 0..6 of the slot's run; slot -1 the monitor's (High). Normal when
// the slot holds no run.
int GetTaskPriority(int slot);
void SetTaskPriority(int slot, int priority);
// The nice value a logical priority asks for (Normal 0, one step 5).
int NiceOfPriority(int priority);

// Waits until every run's end (or the given slot's current run's end, or a woken
// waiter's predicate) is signalled. The replay waits here for its statement.
// `until` is checked under the lock each time a run ends or NotifyRunWaiters is called.
void WaitForRunEvent(const std::function<bool()>& until);
// The same, giving up after the timeout (real time); the predicate's last value.
bool WaitForRunEventFor(std::chrono::milliseconds timeout, const std::function<bool()>& until);
void NotifyRunWaiters();

// The runtime-error lock as a semaphore: a failing run waits (on a condition, woken by
// the release or by its own abort) until it can take it. False when the run was aborted
// while it waited.
bool TakeErrorLockFor(TaskRun& run);
void ReleaseErrorLockAndWake();

// Number of task and replay threads still running; WaitForTaskThreads waits until none
// is (tests, the end of command-line batch mode).
int LiveTaskThreads();
void WaitForTaskThreads();
// The same, giving up after the timeout (real time); true when none is left.
bool WaitForTaskThreadsFor(std::chrono::milliseconds timeout);
// For the replay thread and others that count as task threads: EnterTaskThread before
// the thread starts, LeaveTaskThread as its last step, and the thread handed to
// KeepTaskThread, which joins it once it has left (the waits above join every thread that
// has left, so that none still tears down its thread-local data while the program ends).
void EnterTaskThread();
void LeaveTaskThread();
void KeepTaskThread(std::thread thread);
// Undoes EnterTaskThread for a thread the system refused to start.
void ForgetTaskThread();

// Forgets every control (the runs themselves are forgotten by ResetTaskTable). Tests.
void ResetTaskThreads();

}  // namespace qnw
