#pragma once
// Starting statements as tasks, the requests of the task windows, the runtime-error
// lock, the monitor tick, macro replays and the end of the program: what the main
// window and the task manager call.
#include <string>
#include <vector>

#include "nucleus/task_table.h"

namespace qnw {

// Slot allocation and start from the main window (Execute, a double click).
// Takes the first free slot of 0..14 (recycling finished ones), starts the statement
// as a task; returns the slot, or -1 after showing View().ShowNoFreeTask(). While a
// runtime error waits for "Continue after error" nothing starts (-1, general error box).
// The slot whose runtime error is on screen is never recycled: "Continue after error"
// must still find its run there.
int StartTask(const std::string& statement);

// Buttons of the task manager and of the task information window: requests that the
// next tick carries out (slot 0..14); the batch slot's abort confirms at once.
// A request is written only over a running or suspended state, so a click that races
// the task's end never hides its end. A suspend or resume that is written books its
// " Suspended" / " Resumed" line in the history, whichever window asked.
void RequestSuspend(int slot);
void RequestResume(int slot);
void RequestAbort(int slot);
void ChangeTaskPriority(int slot, int direction);   // +1 / -1, acts at once

// "Continue after error": releases the error lock for the shown runtime error.
void ContinueAfterError();
// The slot whose runtime error is on screen, -1 when none (kept apart from
// TaskWide().ErrorTask, which names the slot of an abort confirmation).
int RuntimeErrorSlot();

// One monitor tick (main thread). The application calls it from a one-second
// single-shot QTimer, re-armed after each tick. A call made while a tick is still
// running (from a modal window's event loop) does nothing.
void RefreshTasks();

// Macro replay in slot 15 ("task #16"); false with "Macro task #16 is already busy"
// shown through the general error box when slot 15 is in use.
bool StartMacroReplay(const std::string& macroPath);

// Quit: the core side of ButtonQuitClick after the confirmation (log lines, closing
// the runs' files, deleting temporary files).
std::vector<int> RunningOrSuspendedSlots();
void PrepareQuit();          // queue the " Aborting exit..." lines and the session end, close files
// The info line a run gets before its " Aborting exit..." when its commit had passed its
// commit point: its outputs stand.
inline constexpr char kOutputsWrittenText[] = "The outputs of the task were written";
void FinishQuit();           // after the last ticks: DeleteTempFiles

// Command-line batch mode (three words): parses the words, reads the parameter file,
// starts the session log; the first tick starts the replay. Returns 0 when ready or a
// distinct non-zero exit code. The process exit code at the end is BatchExitCode().
int BeginCommandLineBatch(const std::string& commandLine);
bool BatchFinished();        // true once the replay ended (the app then quits)
int BatchExitCode();

// The report of a failed run (its thread, holding the error lock): the runtime-error
// window through the view; in command-line batch mode the runtime-error lines, the
// book line and the lock's release at once, with the error lines on stderr.
void ReportRuntimeError(TaskRun& run);

// Start-up: statements write the real parameter file (QNP and its spare) from here on.
// Command-line batch mode does this itself.
void ConnectParameterFileWriter();

// Forgets the runner's own state (shown error, batch flags). Tests.
void ResetTaskRunner();

}  // namespace qnw
