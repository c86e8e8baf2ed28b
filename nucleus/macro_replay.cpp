#include "nucleus/macro_replay.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/error_box.h"
#include "common/file_replacement.h"
#include "common/session.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"

namespace qnw {
namespace {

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

ReplayEnding Replay(const std::string& path) {
    TaskWideState& w = TaskWide();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ShowGeneralError("Impossible to open the macro file", "", path);
        UserAbortEnding(path);
        return ReplayEnding::kUnreadableMacro;
    }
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
    KeepTaskThread(std::thread([path = macroPath] {
        const ReplayEnding ending = Replay(path);
        g_ending.store(static_cast<int>(ending));
        g_running.store(false);
        NotifyRunWaiters();
        LeaveTaskThread();
    }));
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
