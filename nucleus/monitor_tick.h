#pragma once
// The monitor tick: once a second the main thread carries out the requests of the task
// windows, redraws the rows, writes the pending log text to the session log and the
// history, and reloads the run log. RefreshTasks (declared in task_runner.h) is the
// tick; what follows are its parts, for the tests and for command-line batch mode.
#include <functional>

namespace qnw {

// Writes the pending log text to the session log (__log.tmp) and the history (QNL).
// Returns true when the text was written to both. A session log that cannot be opened leaves
// the text queued; a history that cannot be written shows the general error box and
// leaves it queued for the next tick. The session-end line closes and deletes the
// session log.
bool FlushPendingLog();

// Something the first tick of command-line batch mode must do (start the replay); the
// tick runs it once and forgets it.
void SetFirstTickAction(std::function<void()> action);

}  // namespace qnw
