#include "nucleus/task_runner.h"

#include <cstdio>
#include <mutex>

#include "common/error_box.h"
#include "common/parameter_file.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "nucleus/macro_replay.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_log.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"

namespace qnw {
namespace {

// The run whose runtime error is on screen (interactive mode), until "Continue after
// error". Held by pointer so that the acknowledgement reaches that run and no other.
std::mutex g_error_mutex;
TaskRunPtr g_error_run;
// The slot of that error, kept apart from the run: a run aborted while it took the
// error lock has left its slot, yet its window is up and holds the lock, and the
// acknowledgement must still give the lock back.
int g_error_slot = -1;

bool IsMenuSlot(int slot) { return slot >= 0 && slot < kMenuSlotCount; }

// Writes a request over a running or suspended state only; true when that changed the
// state (a second Suspend of a suspended task asks nothing new).
bool WriteRequest(int slot, int request) {
    if (!IsMenuSlot(slot) && slot != kBatchSlot) return false;
    std::atomic<int32_t>& state = TaskSlot(slot).State;
    int32_t current = state.load();
    while (current == kTaskRunning || current == kTaskSuspended) {
        if (state.compare_exchange_weak(current, request)) return current != request;
    }
    return false;
}

int FirstFreeMenuSlot() {
    for (int slot = 0; slot < kMenuSlotCount; ++slot) {
        if (TaskSlot(slot).State.load() == kTaskFree) return slot;
    }
    return -1;
}

std::string Printf(const char* format, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

int StartTask(const std::string& statement) {
    // A dialog that was open when a task failed must not start anything before the
    // user has acknowledged that failure.
    if (RuntimeErrorSlot() >= 0 || TaskWide().ErrorLockTaken()) {
        ShowGeneralError("A runtime error waits for \"Continue after error\"",
                         "No new task can start before it is acknowledged",
                         "Click \"Continue after error\", then execute again...");
        return -1;
    }
    int slot = FirstFreeMenuSlot();
    if (slot < 0) {
        const int shown = RuntimeErrorSlot();
        bool recycled = false;
        for (int s = 0; s < kMenuSlotCount; ++s) {
            TTaskSlot& t = TaskSlot(s);
            const int state = t.State.load();
            if ((state != kTaskEndedOnError && state != kTaskDone) || s == shown) continue;
            // Only the main thread writes a finished slot's state, so this cannot race
            // the run that finished there.
            t.State.store(kTaskFree);
            t.PreviousState.store(kTaskFree);
            ResetTaskRow(s);
            recycled = true;
        }
        if (recycled) slot = FirstFreeMenuSlot();
    }
    if (slot < 0) {
        View().ShowNoFreeTask();
        return -1;
    }
    StartTaskThread(slot, statement, kPriorityLower);
    return slot;
}

// The one path of both windows' buttons: the request and its history line go together.
void RequestSuspend(int slot) {
    if (WriteRequest(slot, kTaskSuspended)) LogEvent(slot, "", kEventSuspended);
}

void RequestResume(int slot) {
    if (WriteRequest(slot, kTaskRunning)) LogEvent(slot, "", kEventResumed);
}

void RequestAbort(int slot) {
    if (IsMenuSlot(slot)) {
        (void)WriteRequest(slot, kTaskFree);
        return;
    }
    if (slot != kBatchSlot) return;
    // The batch slot keeps its state while the user answers; the replay waits on it.
    // While the user answers, the replay starts no further statement.
    TaskWide().ErrorTask.store(kBatchSlot);
    BeginReplayAbortQuestion();
    const bool confirmed = View().ConfirmAbort(kBatchSlot, "Task #16     Macro batch", "");
    TaskWide().ErrorTask.store(-1);
    if (!confirmed) {
        TaskWide().BatchStop.store(0);
        EndReplayAbortQuestion(false);
        return;
    }
    // The stop comes first: the aborted run ends at once and wakes the replay, which
    // must then see the stop rather than start its next statement.
    EndReplayAbortQuestion(true);
    AbortCurrentRun(kBatchSlot);
    ResetTaskRow(kBatchSlot);
    TaskSlot(kBatchSlot).State.store(kTaskFree);
    TaskSlot(kBatchSlot).PreviousState.store(kTaskFree);
    NotifyRunWaiters();
}

void ContinueAfterError() {
    TaskRunPtr run;
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(g_error_mutex);
        run.swap(g_error_run);
        std::swap(slot, g_error_slot);
    }
    if (slot < 0) return;
    if (run) {
        int32_t normal = kRunNormal;
        run->AbortFlag.compare_exchange_strong(normal, kRunEndedOnError);
        LogEvent(*run, ": aborted...", kEventRuntimeError);
        AppendTaskBookLine(*run, "", kBookRuntimeError);
    }
    ReleaseErrorLockAndWake();
}

int RuntimeErrorSlot() {
    std::lock_guard<std::mutex> lock(g_error_mutex);
    return g_error_slot;
}

void ReportRuntimeError(TaskRun& run) {
    const TaskErrorLines lines = run.ErrorLines();
    const std::string file = AbbreviateText(lines.ErrorFile, 70);
    if (!IsCommandLineBatch()) {
        {
            std::lock_guard<std::mutex> lock(g_error_mutex);
            g_error_run = CurrentRun(run.Slot());
            if (g_error_run.get() != &run) g_error_run.reset();
            g_error_slot = run.Slot();
        }
        View().ShowRuntimeError(run.Slot(), lines.ErrorMessage, file, lines.ErrorHint);
        return;
    }
    // No one is there to acknowledge: the lines go to the log, the book and stderr, and
    // the lock is given back at once.
    LogEvent(run, ": aborted...", kEventRuntimeError);
    AppendTaskBookLine(run, "", kBookRuntimeError);
    ReleaseErrorLockAndWake();
    std::fprintf(stderr, "Runtime error task #%2.2d\nCommand #%4.4d   %s %s\n%s\n%s\n%s\n",
                 run.Slot() + 1, run.CommandNumber.load(), run.MenuCode().c_str(),
                 run.Description().c_str(), lines.ErrorMessage.c_str(), file.c_str(),
                 lines.ErrorHint.c_str());
    for (const std::string& note : run.ErrorNotes()) std::fprintf(stderr, "%s\n", note.c_str());
    std::fflush(stderr);
    ShowGeneralError("There was an error in this QNM execution. Look to corresponding QNL log file",
                     "Executing batch is: " + TaskWide().BatchFile(),
                     "This QNM will abort, but global QNB (remaining QNM) will continue after OK ...");
}

std::vector<int> RunningOrSuspendedSlots() {
    std::vector<int> slots;
    for (int slot = 0; slot < kTaskSlotCount; ++slot) {
        const int state = TaskSlot(slot).State.load();
        if (state == kTaskRunning || state == kTaskSuspended) slots.push_back(slot);
    }
    return slots;
}

void PrepareQuit() {
    // A replay starts no further statement.
    TaskWide().BatchStop.store(1);
    for (int slot : RunningOrSuspendedSlots()) {
        // A run in its commit is undone there unless it passed its commit point: then its
        // outputs are written, and the history says so before the run's exit.
        if (TaskRunPtr run = CurrentRun(slot); run && run->Outputs.StopCommit())
            LogEvent(slot, kOutputsWrittenText, kEventInfo);
        LogEvent(slot, "", kEventAbortingExit);
    }
    // From here on no run writes anything, and the session's end closes the log.
    AbortRunsForQuit();
    LogEvent(0, "", kEventSessionEnd);
}

void FinishQuit() { DeleteTempFiles(); }

void ConnectParameterFileWriter() {
    SetParameterFileWriter([](const ParameterSet& set, int mode) {
        return WriteParameterFile(set, mode);
    });
}

void ResetTaskRunner() {
    std::lock_guard<std::mutex> lock(g_error_mutex);
    g_error_run.reset();
    g_error_slot = -1;
}

}  // namespace qnw
