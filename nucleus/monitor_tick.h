#pragma once
// The monitor tick: once a second the main thread carries out the requests of the task
// windows, redraws the rows, writes the pending log text to the session log and the
// history, and reloads the run log. RefreshTasks (declared in task_runner.h) is the
// tick; what follows are its parts, for the tests and for command-line batch mode.
#include <functional>
#include <string>

namespace qnw {

// Writes the pending log text to the session log and the history, one writer at a time.
// Returns true when the history took it. A history that cannot be written leaves the text
// queued for the next try and shows the general error box once for a run of failures.
// The session-end line deletes the session log.
bool FlushPendingLog();
// The same without any box: for a task thread whose lines would not fit the buffer.
void WritePendingLogQuietly();
// Whether a write of the history failed during this session (batch mode then ends with
// an error code), and its reset for a new session.
bool HistoryWriteEverFailed();
void ResetHistoryWriteFailure();
// A failure of the history already reported elsewhere (the session's first line).
void MarkHistoryWriteFailed();

// The parameter file was saved under a new name: the session log's first line names it
// from now on (a session log not begun yet is left alone).
void RenameSessionLogParameterFile(const std::string& parameterFile);

// Something the first tick of command-line batch mode must do (start the replay); the
// tick runs it once and forgets it.
void SetFirstTickAction(std::function<void()> action);

}  // namespace qnw
