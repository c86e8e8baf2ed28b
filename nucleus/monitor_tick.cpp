#include "nucleus/monitor_tick.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "common/error_box.h"
#include "common/file_replacement.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "nucleus/clock.h"
#include "nucleus/task_log.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"

namespace qnw {
namespace {

std::mutex g_first_tick_mutex;
std::function<void()> g_first_tick;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool WriteAll(std::FILE* f, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void ConfirmAbortRequest(int slot) {
    TaskRunPtr run = CurrentRun(slot);
    if (!run) return;
    char line1[64];
    std::snprintf(line1, sizeof line1, "Task #%2.2d     Command #%4.4d", slot + 1,
                  run->CommandNumber.load());
    TaskWide().ErrorTask.store(slot);
    const bool confirmed = View().ConfirmAbort(slot, line1, run->Description());
    TaskWide().ErrorTask.store(-1);
    TTaskSlot& s = TaskSlot(slot);
    if (confirmed) {
        // The request is still there unless the run ended while the user was asked;
        // then its end (done or failed) stands and the tick shows it.
        if (AbortCurrentRun(slot, kTaskFree)) ResetTaskRow(slot);
        return;
    }
    // Cancelled: the state the slot had before the request, unless the run has ended
    // meanwhile and written its end over the request.
    int32_t request = kTaskFree;
    s.State.compare_exchange_strong(request, s.PreviousState.load());
}

void HandleSlot(int slot, int& running) {
    TTaskSlot& s = TaskSlot(slot);
    if (s.State.load() == kTaskRunning) ++running;
    if (s.State.load() != s.PreviousState.load()) {
        if (s.State.load() == kTaskFree) ConfirmAbortRequest(slot);
        const int state = s.State.load();
        switch (state) {
            case kTaskRunning: ApplyResume(slot); break;
            case kTaskSuspended: ApplySuspend(slot); break;
            case kTaskEndedOnError:
            case kTaskErrorPending: ShowTaskFailed(slot); break;
            case kTaskDone: ShowTaskDone(slot); break;
            default: break;
        }
        s.PreviousState.store(state);
    }
    const int state = s.PreviousState.load();
    if (state == kTaskRunning) ShowTaskTimes(slot);
    if (state == kTaskRunning || state == kTaskSuspended) ShowTaskStatus(slot, 0, 0);
}

}  // namespace

void SetFirstTickAction(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(g_first_tick_mutex);
    g_first_tick = std::move(action);
}

namespace {

std::mutex g_flush_mutex;               // one writer of the pending text at a time
std::atomic<bool> g_history_failed{false};  // the last write of the history failed
std::atomic<bool> g_history_ever_failed{false};

// Writes the pending text to the session log and the history; 0, or the cause (an errno)
// when the history could not take it (the text then stays pending).
int WritePending() {
    std::lock_guard<std::mutex> lock(g_flush_mutex);
    const std::string text = PendingLogText();
    if (text.empty()) return 0;
    const ParameterSet set = CurrentParameters();
    const std::string log_path = SessionLogPath();
    const bool session_end = text.rfind("\nEND ", 0) == 0;
    if (session_end) {
        std::remove(log_path.c_str());
    } else if (const std::size_t logged = PendingLogInSessionLog(); logged < text.size()) {
        // Only what the log does not hold yet: the history may have refused the text at
        // an earlier tick, and the log took it then.
        if (File log{std::fopen(log_path.c_str(), "a+")}) {
            if (WriteAll(log.get(), text.substr(logged))) SetPendingLogInSessionLog(text.size());
        }
    }
    errno = 0;
    File history(std::fopen(set.historyFileName.c_str(), "a+"));
    int error = history ? 0 : (errno != 0 ? errno : EIO);
    if (history && !WriteAll(history.get(), text)) error = errno != 0 ? errno : EIO;
    if (history && std::fclose(history.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0) {
        ConsumePendingLog(text.size());
        g_history_failed.store(false);
        return 0;
    }
    g_history_ever_failed.store(true);
    return error;
}

}  // namespace

bool FlushPendingLog() {
    const int error = WritePending();
    if (error == 0) return true;
    // Reported once for a run of failures, not at every tick: the text is tried again
    // at each tick, and the box comes back only after a write that succeeded.
    if (!g_history_failed.exchange(true)) ShowHistoryWriteError(error);
    return false;
}

void WritePendingLogQuietly() { WritePending(); }

void RenameSessionLogParameterFile(const std::string& parameterFile) {
    std::lock_guard<std::mutex> lock(g_flush_mutex);
    const std::string path = SessionLogPath();
    std::string text;
    if (path.empty() || ReadFileWhole(path, text) != 0) return;
    // The header is the text before the first line feed: every logged line begins with one.
    text.replace(0, std::min(text.find('\n'), text.size()), SessionLogHeader(parameterFile));
    if (ReplaceFileWhole(path, text) == 0) SetRunLogChanged(1);
}

bool HistoryWriteEverFailed() { return g_history_ever_failed.load(); }

void MarkHistoryWriteFailed() {
    g_history_failed.store(true);
    g_history_ever_failed.store(true);
}

void ResetHistoryWriteFailure() {
    g_history_failed.store(false);
    g_history_ever_failed.store(false);
}

void RefreshTasks() {
    // A tick may wait on a modal window (the abort confirmation) whose event loop lets
    // the timer tick again: that inner tick would ask the same question a second time
    // and take the recursive dialog's refusal for the user's answer. It is skipped; the
    // next tick after the window does its work.
    static std::atomic<bool> ticking{false};
    if (ticking.exchange(true)) return;
    struct Done {
        ~Done() { ticking.store(false); }
    } done;

    std::function<void()> first;
    {
        std::lock_guard<std::mutex> lock(g_first_tick_mutex);
        first.swap(g_first_tick);
    }
    if (first) first();

    View().ShowClock(ClockText(CurrentClock().Now()));
    View().ShowTaskManagerPriority(std::string("Task manager priority: ") +
                                   TaskManagerPriorityName(GetTaskPriority(-1)));
    int running = 0;
    for (int slot = 0; slot < kTaskSlotCount; ++slot) HandleSlot(slot, running);
    View().ShowRunningCount(running);

    if (PendingLogLength() != 0) {
        const bool session_end = PendingLogText().rfind("\nEND ", 0) == 0;
        if (!FlushPendingLog() || session_end) return;
    }
    if (RunLogChanged() == 1) {
        if (!View().RunLogScrollSuspended()) View().ReloadRunLog(ReadWholeFile(SessionLogPath()));
        SetRunLogChanged(0);
    }
}

}  // namespace qnw
