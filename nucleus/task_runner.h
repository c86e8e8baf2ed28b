#pragma once
// Interim declarations of the task runs (replaced by the real header when it lands).
#include <string>
#include <vector>

namespace qnw {

int StartTask(const std::string& statement);
void RequestSuspend(int slot);
void RequestResume(int slot);
void RequestAbort(int slot);
void ChangeTaskPriority(int slot, int direction);
void ContinueAfterError();
void RefreshTasks();
bool StartMacroReplay(const std::string& macroPath);
std::vector<int> RunningOrSuspendedSlots();
void PrepareQuit();
void FinishQuit();
int BeginCommandLineBatch(const std::string& commandLine);
bool BatchFinished();
int BatchExitCode();

}  // namespace qnw
