// Interim stand-ins until the task runs, the parameter file and the help opener land.
#include "common/help_pages.h"
#include "common/parameter_file.h"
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
void SetDefaultParameters(ParameterSet& set) { set = ParameterSet{}; }
std::string HistoryFileName(const std::string& qnp) {
    return qnp.size() >= 3 ? qnp.substr(0, qnp.size() - 3) + "QNL" : qnp + "QNL";
}
int ReadParameterFile() { return 1; }
int SaveParameterDirectory(const std::string&) { return 0; }
std::string LoadParameterDirectory() { return {}; }
void OpenHelpPage(int32_t, int32_t) {}
}  // namespace qnw
