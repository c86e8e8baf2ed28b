#include "nucleus/macro_replay.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/error_box.h"
#include "common/file_replacement.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/run_file_names.h"
#include "nucleus/statement_language.h"
#include "nucleus/system_refusal.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"

namespace qnw {
namespace {

// The first characters of a statement without its ';' that the log and the box show.
constexpr std::size_t kUnendedStatementShown = 60;

std::atomic<bool> g_running{false};
std::atomic<int> g_ending{static_cast<int>(ReplayEnding::kNone)};
// Held while a statement is started, and while the abort question opens or closes.
std::mutex g_start_mutex;
std::atomic<bool> g_question_open{false};

// Starts the statement unless the user is being asked about an abort (then waits for
// the answer) or has stopped the replay (then null).
RunControlPtr StartUnlessStopped(const std::string& statement) {
    TaskWideState& w = TaskWide();
    for (;;) {
        WaitForRunEvent([&] { return !g_question_open.load() || w.BatchStop.load() == 1; });
        std::lock_guard<std::mutex> lock(g_start_mutex);
        if (w.BatchStop.load() == 1) return nullptr;
        if (g_question_open.load()) continue;
        return StartTaskThread(kBatchSlot, statement, w.BatchPriority.load());
    }
}

ReplayEnding UserAbortEnding(const std::string& path) {
    LogEvent(kBatchSlot, path, kEventBatchUserAbort);
    LogEvent(kBatchSlot, "", kEventRunLogOnly);
    return ReplayEnding::kUserAbort;
}

ReplayEnding ErrorEnding(const std::string& path) {
    TaskWide().BatchStop.store(1);
    if (TaskRunPtr run = CurrentRun(kBatchSlot)) AppendTaskBookLine(*run, "", kBookBatchError);
    LogEvent(kBatchSlot, path, kEventBatchError);
    LogEvent(kBatchSlot, "", kEventRunLogOnly);
    return ReplayEnding::kRuntimeError;
}

// Covers every name a string key of any statement of the macro gives, for as long as the
// replay lasts: the sweep that one statement's run makes of a folder never takes a file a
// later statement reads, whatever its name looks like. A name that is no file costs nothing.
void CoverMacroFiles(const std::string& bytes, SweepShield& shield) {
    std::istringstream in(bytes);
    for (;;) {
        std::string statement;
        int length = 0;
        if (ReadMacroStatement(in, statement, length) != 0) break;
        RemoveLineBreaks(statement);
        std::string token, name, text;
        float number = 0.0f;
        for (int i = 1; GetToken(i, statement, token) == 0; ++i) {
            if (ParseKeyValue(token, name, number, text) != 0 || text.empty() || text == "NONE") continue;
            const int index = FindKey(name);
            if (index >= 0 && KeyTable()[static_cast<std::size_t>(index)].target == KeyTarget::kString)
                shield.Cover(text);
        }
    }
}

ReplayEnding Replay(const std::string& path) {
    TaskWideState& w = TaskWide();
    // Read whole, and never waited on: a folder, a device or a pipe is no macro file.
    std::string bytes;
    const int error = ReadFileWhole(path, bytes);
    if (error != 0) {
        ShowGeneralError("Impossible to open the macro file",
                         error == EINVAL ? "A folder, a device or a pipe is no macro file" : "", path);
        UserAbortEnding(path);
        return ReplayEnding::kUnreadableMacro;
    }
    // Statements never write over the parameter file: a macro that is that file would
    // replay the parameters as statements.
    if (SameFile(path, CurrentParameters().parameterFileName)) {
        ShowGeneralError("Impossible to open the macro file", "The macro file is the parameter file", path);
        UserAbortEnding(path);
        return ReplayEnding::kUnreadableMacro;
    }
    SweepShield named;
    CoverMacroFiles(bytes, named);
    std::istringstream in(bytes);
    // An editor may have begun the file with a UTF-8 byte-order mark: it is no statement.
    char mark[3] = {};
    if (!in.read(mark, 3) || mark[0] != '\xEF' || mark[1] != '\xBB' || mark[2] != '\xBF') {
        in.clear();
        in.seekg(0);
    }
    w.BatchStop.store(0);
    LogEvent(kBatchSlot, path, kEventBatchStart);
    w.BatchPriority.store(kPriorityLower);
    for (;;) {
        if (IsCommandLineBatch() && GlobalBatchAbortRequested()) {
            UserAbortEnding(path);
            return ReplayEnding::kGlobalStop;
        }
        if (w.BatchStop.load() == 1) return UserAbortEnding(path);
        std::string statement;
        int length = 0;
        const int r = ReadMacroStatement(in, statement, length);
        if (r == 1) {
            LogEvent(kBatchSlot, path, kEventBatchEnd);
            LogEvent(kBatchSlot, "", kEventRunLogOnly);
            return ReplayEnding::kEndOfFile;
        }
        if (r == kMacroStatementUnended) {
            // Ending here as at the end of the file would pass for the whole macro run.
            std::string start = statement;
            RemoveLineBreaks(start);
            start = "\"" + start.substr(0, kUnendedStatementShown) + "\"";
            if (!IsCommandLineBatch()) {
                // The box's lines go to the history by themselves in command-line batch mode.
                QueuePendingLog("\n<== Statement without its ';' at the end of the batch file, not run: " + start);
                SetRunLogChanged(1);
            }
            ShowGeneralError("The macro file ends with a statement without its ';'", path,
                             start + " is not run. The batch will abort...");
            return ErrorEnding(path);
        }
        if (r == kMacroStatementTooLong) {
            // Running a statement cut at 4095 bytes would run something nobody wrote.
            char first[96];
            std::snprintf(first, sizeof first,
                          "A statement of the macro file takes %d characters, 4095 at most", length);
            ShowGeneralError(first, path,
                "(from its first character to its ';', line ends counting twice) The batch will abort...");
            return ErrorEnding(path);
        }
        RunControlPtr control = StartUnlessStopped(statement);
        if (!control) return UserAbortEnding(path);
        WaitForRunEvent([&] { return control->Ended() || w.BatchStop.load() == 1; });
        if (w.BatchStop.load() == 1) return UserAbortEnding(path);
        // Unattended, nobody waits for the tick: each statement's lines reach the history
        // as it ends.
        if (IsCommandLineBatch()) WritePendingLogQuietly();
        const int state = TaskSlot(kBatchSlot).State.load();
        if (state == kTaskEndedOnError || state == kTaskErrorPending) return ErrorEnding(path);
    }
}

// The three lines of a refusal of the system met by the replay itself (its thread, the
// memory of its own strings), the replay ended as on a statement's error.
void ReportRefusal(const std::string& path) {
    try {
        const SystemRefusal refusal = RefusalOfCurrentException();
        ShowGeneralError(refusal.message, refusal.detail, refusal.cause);
        ErrorEnding(path);
    } catch (...) {
        // Lines that need no memory of their own.
        static const char kLines[] =
            "The system refused the macro its memory\nThe batch will abort...\nCannot allocate memory\n";
        (void)!::write(STDERR_FILENO, kLines, sizeof kLines - 1);
        TaskWide().BatchStop.store(1);
    }
}

ReplayEnding ReplayOrRefuse(const std::string& path) {
    try {
        return Replay(path);
    } catch (...) {
        ReportRefusal(path);
        return ReplayEnding::kRuntimeError;
    }
}

}  // namespace

std::string GlobalBatchMarkerPath() { return SettingsFile(kGlobalBatchMarkerName); }

bool GlobalBatchAbortRequested() {
    std::FILE* f = std::fopen(GlobalBatchMarkerPath().c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool WriteGlobalBatchMarker() {
    return ReplaceFileWhole(GlobalBatchMarkerPath(), kGlobalBatchMarkerText) == 0;
}

bool RemoveGlobalBatchMarker() {
    std::remove(GlobalBatchMarkerPath().c_str());
    return !GlobalBatchAbortRequested();
}

bool CheckMacroSlotFree() {
    TTaskSlot& slot = TaskSlot(kBatchSlot);
    if (TaskWide().BatchStop.load() == 1 && !g_running.load()) {
        slot.State.store(kTaskFree);
        slot.PreviousState.store(kTaskFree);
    }
    const int state = slot.State.load();
    if ((state != kTaskFree && state != kTaskDone) || g_running.load()) {
        ShowGeneralError("Macro task #16 is already busy", "Wait until it is terminated...",
                         "The batch cannot run just now.");
        return false;
    }
    return true;
}

bool StartMacroReplay(const std::string& macroPath) {
    TaskWideState& w = TaskWide();
    TTaskSlot& slot = TaskSlot(kBatchSlot);
    if (w.BatchStop.load() == 1 && !g_running.load()) {
        slot.State.store(kTaskFree);
        slot.PreviousState.store(kTaskFree);
    }
    const int state = slot.State.load();
    // Between two statements the slot is done (4) while the replay goes on: the replay
    // itself counts as busy, or a second one would feed the same slot.
    if ((state != kTaskFree && state != kTaskDone) || g_running.exchange(true)) {
        ShowGeneralError("Macro task #16 is already busy", "Wait until it is terminated...",
                         "The batch cannot run just now.");
        return false;
    }
    g_ending.store(static_cast<int>(ReplayEnding::kNone));
    w.SetBatchFile(macroPath);
    OpenTaskBook(-1);
    EnterTaskThread();
    try {
        KeepTaskThread(std::thread([path = macroPath] {
            const ReplayEnding ending = ReplayOrRefuse(path);
            g_ending.store(static_cast<int>(ending));
            g_running.store(false);
            NotifyRunWaiters();
            LeaveTaskThread();
        }));
    } catch (...) {
        // No thread for the replay: the macro ends on its error before its first statement.
        ForgetTaskThread();
        ReportRefusal(macroPath);
        g_ending.store(static_cast<int>(ReplayEnding::kRuntimeError));
        g_running.store(false);
        NotifyRunWaiters();
        return false;
    }
    return true;
}

bool ReplayRunning() { return g_running.load(); }

ReplayEnding LastReplayEnding() { return static_cast<ReplayEnding>(g_ending.load()); }

void WaitForReplay() {
    WaitForRunEvent([] { return !g_running.load(); });
}

void BeginReplayAbortQuestion() {
    std::lock_guard<std::mutex> lock(g_start_mutex);
    g_question_open.store(true);
}

void EndReplayAbortQuestion(bool confirmed) {
    {
        std::lock_guard<std::mutex> lock(g_start_mutex);
        if (confirmed) TaskWide().BatchStop.store(1);
        g_question_open.store(false);
    }
    NotifyRunWaiters();
}

void ResetMacroReplay() { g_ending.store(static_cast<int>(ReplayEnding::kNone)); }

}  // namespace qnw
