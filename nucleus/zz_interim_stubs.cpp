// Interim stand-ins until the task runs, the parameter file and the help opener land.
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"

namespace qnw {
int StartTask(const std::string&) { return -1; }
void RequestSuspend(int) {}
void RequestResume(int) {}
void RequestAbort(int) {}
void ChangeTaskPriority(int, int) {}
void ContinueAfterError() {}
void RefreshTasks() {}
bool StartMacroReplay(const std::string&) { return false; }
std::vector<int> RunningOrSuspendedSlots() { return {}; }
void PrepareQuit() {}
void FinishQuit() {}
int BeginCommandLineBatch(const std::string&) { return 1; }
bool BatchFinished() { return true; }
int BatchExitCode() { return 0; }
void ResetAllTaskRows() {}
std::string FormatDuration(float) { return "00:00:00"; }
}  // namespace qnw
