#pragma once
// The task table: seventeen slots, each pointing at the run of the statement it holds,
// and the task-wide words that the threads, the monitor tick and the windows share.
//
// A run (TaskRun) is one started statement. It owns everything that belongs to that
// statement alone: its text, its parameter slots, its error lines, progress and times,
// its abort flag and a snapshot of the parameter set. The slot holds a shared pointer to
// its current run; a run that was aborted and replaced keeps its own object, so whatever
// it still writes never lands in the statement that now runs in the slot.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/parameter_set.h"
#include "common/file_table.h"
#include "nucleus/run_budget.h"
#include "nucleus/run_file_names.h"
#include "nucleus/run_outputs.h"

namespace qnw {

// The state word of a slot. Written by the nucleus it is a state; written by a button
// it is a request, told apart by the monitor tick through PreviousState.
enum TTaskState : int32_t {
    kTaskFree = 0,          // also: abort request
    kTaskRunning = 1,       // also: resume request
    kTaskSuspended = 2,     // also: suspend request
    kTaskEndedOnError = 3,  // its runtime error has been reported
    kTaskDone = 4,
    kTaskErrorPending = 5,  // waits for the runtime-error window
};

constexpr int kTaskSlotCount = 17;   // 0..16
constexpr int kMenuSlotCount = 15;   // 0..14 run statements from the menu
constexpr int kBatchSlot = 15;       // macro replays, shown as task #16
constexpr int kToolSlot = 16;        // never runs a task
constexpr int kParamSlotCount = 256;
constexpr int kStringSlotCount = 16;
constexpr std::size_t kStatementSize = 4096;      // with its terminator
constexpr std::size_t kKeywordWidth = 16;
constexpr std::size_t kDescriptionWidth = 32;
constexpr std::size_t kMenuCodeWidth = 3;
constexpr std::size_t kStringSlotWidth = 255;
constexpr std::size_t kErrorMessageWidth = 79;    // 80 bytes with the terminator
constexpr std::size_t kErrorFileWidth = 255;
constexpr std::size_t kErrorHintWidth = 79;
constexpr float kKeyNotGiven = -99999.0f;

// Abort flag values.
constexpr int32_t kRunNormal = 0;
constexpr int32_t kRunAbortedByUser = 1;
constexpr int32_t kRunEndedOnError = 2;

// Thread priorities as the logs name them; a task thread runs one step below normal.
enum TaskPriority : int32_t {
    kPriorityIdle = 0, kPriorityLowest, kPriorityLower, kPriorityNormal,
    kPriorityHigh, kPriorityHighest, kPriorityCritic
};
const char* PriorityName(int priority);  // "Idle" .. "Critic", "Normal" when out of range

struct TaskErrorLines {
    std::string ErrorMessage;  // what happened
    std::string ErrorFile;     // the file or value concerned
    std::string ErrorHint;     // a hint
};

class TaskRun {
public:
    // A run for a slot 0..16 with its statement (cut to 4095 bytes).
    TaskRun(int slot, std::string statement);
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

    int Slot() const { return slot_; }
    const std::string& Statement() const { return statement_; }

    // Parameter slots. Written by the parser before the body runs, then read by the
    // body in the same thread; other threads do not touch them.
    std::array<float, kParamSlotCount> ParamValues{};
    // What the statement gave each numeric slot, as it spelled it and read in double: a
    // float holds no whole number beyond 2^24 exactly, so a whole key is judged and taken
    // from these. Empty spelling: the statement gave the slot nothing.
    std::array<double, kParamSlotCount> ParamExact{};
    std::array<std::string, kParamSlotCount> ParamSpelling;
    std::array<std::string, kStringSlotCount> ParamStrings;
    std::array<int32_t, kParamSlotCount> KeyPresent{};  // indexed by key-table entry
    std::array<int32_t, kParamSlotCount> KeyRule{};     // 1 required, -1 forbidden, 0 free
    // The parameter set as it was when the statement was parsed.
    ParameterSet Parameters;
    // The run's own data files: an abort closes them, and a later run of the slot has
    // a table of its own, so this run can never touch that one's files.
    TFileTable FileTable;
    // The files the run writes under temporary names until its correct end (after the
    // table, so that they go before its files close).
    RunOutputs Outputs;
    // The last data file the body opened through the data-file services: its name as the
    // statement gives it, its kind when it opened, and otherwise why it did not, in a
    // user's words. A body that shows a fixed hint on a failed open still shows the
    // real cause (see TaskBodyRuntime::Fail). Only the run's own thread touches it.
    struct OpenAttempt {
        std::string name;
        int kind = 0;
        std::string reason;  // empty when the file opened or could not be opened at all
        bool creation = false;  // the system's reason a creation failed: it names the cause
                                // in place of any hint given for that file
        std::string standsFor;  // the name a body gives for the file (a parameter file for
                                // its spare): a failure told under it names this file
    };
    OpenAttempt LastOpen;
    // Every file the run reads and writes, declared before it is read or made.
    RunFileNames Names;
    // The data outputs the run created, in order: internal file and name as the body
    // gave it. The body's runtime judges at the end whether any usable value reached them.
    std::vector<std::pair<int, std::string>> CreatedData;
    // The memory and disk space the run has claimed, each claim checked before it is taken.
    RunBudget Budget;

    // Numeric parameter read the way bodies read integers: truncated toward zero, from
    // the value the statement spelled. The statement check has refused every whole key
    // beyond the int range; a slot no row checks is held at the int limits.
    int IntParam(int index) const;
    // The slot's value as the statement gave it (every digit of a whole number), or the
    // float slot's own value where the statement gave none or a later step set the slot.
    double ParamNumber(int index) const;
    // The statement's spelling of the slot's value, "" under the same conditions.
    std::string ParamText(int index) const;

    // Words other threads read while the run goes on.
    std::atomic<int32_t> CommandNumber{0};
    std::atomic<float> Progress{0.0f};
    std::atomic<float> StartTime{0.0f};
    std::atomic<int32_t> AbortFlag{kRunNormal};
    std::atomic<int32_t> Priority{kPriorityLower};

    // Text fields, cut to their widths; readable from any thread.
    void SetKeyword(const std::string& text);
    std::string Keyword() const;
    void SetDescription(const std::string& text);
    std::string Description() const;
    void SetMenuCode(const std::string& text);
    std::string MenuCode() const;
    void SetErrorLines(const std::string& message, const std::string& file,
                       const std::string& hint);
    TaskErrorLines ErrorLines() const;
    // Lines that follow the three, never cut (the names a failed undo left).
    void SetErrorNotes(std::vector<std::string> notes);
    std::vector<std::string> ErrorNotes() const;
    // Lines that stay the run's error lines: a refusal of the run's own file names names
    // the real cause, and the body's own lines for the failed open that follows do not
    // replace them.
    void SetFinalErrorLines(const std::string& message, const std::string& file,
                            const std::string& hint);

    // Where a suspended run waits: called by progress updates, book lines and sleeps
    // (and the data-file services). Installed by the thread layer before the run
    // starts; empty means no gate.
    void SetCheckpointHook(std::function<void(TaskRun&)> hook);
    void Checkpoint();
    // Set while a suspend holds the run (by the thread layer). The per-value transfers of
    // the data loops check it first, so a checkpoint costs them one load when nobody
    // asked the run to wait, and still stops them at the next value when someone did.
    void SetHoldRequested(bool held) { hold_requested_.store(held); }
    void CheckpointIfHeld() {
        if (hold_requested_.load(std::memory_order_acquire)) Checkpoint();
    }

    // Progress k/n of the outer loop; passes the checkpoint.
    void SetProgress(float fraction);
    // Waits through the installed clock; passes the checkpoint before and after.
    void Sleep(std::chrono::milliseconds duration);

    bool Aborted() const { return AbortFlag.load() != kRunNormal; }

private:
    const int slot_;
    const std::string statement_;
    mutable std::mutex text_mutex_;
    std::string keyword_, description_, menu_code_;
    TaskErrorLines errors_;
    std::vector<std::string> error_notes_;
    bool errors_final_ = false;
    std::function<void(TaskRun&)> checkpoint_;
    std::atomic<bool> hold_requested_{false};
};

using TaskRunPtr = std::shared_ptr<TaskRun>;

// One slot of the table.
struct TTaskSlot {
    std::atomic<int32_t> State{kTaskFree};
    std::atomic<int32_t> PreviousState{kTaskFree};
    std::atomic<float> TimeOffset{0.0f};
};

TTaskSlot& TaskSlot(int slot);  // slot 0..16; throws std::out_of_range otherwise

// The run a slot holds now (null when none). Attaching a run carries string slots
// 10..15 over from the slot's previous run, as a statement keeps what the one before
// it left there.
TaskRunPtr CurrentRun(int slot);
void AttachRun(int slot, const TaskRunPtr& run);
void DetachRun(int slot);
// True while the run is the one its slot holds.
bool IsCurrentRun(const TaskRun& run);
// The lock under which a run's writes (log lines, book lines, information file) test
// that the run is still its slot's current one and not aborted, and under which an
// abort queues its line and detaches the run: a write lands before the abort line or
// not at all. Recursive, as the abort writes its own line under it. Never held while
// waiting at a checkpoint.
std::unique_lock<std::recursive_mutex> LockRunWrites();
// Under LockRunWrites: the run is its slot's current one and not aborted by the user.
bool MayWrite(const TaskRun& run);

// Accessors by slot 0..16, on the slot's current run (getters give "" when none).
void SetTaskKeyword(int slot, const std::string& text);
std::string GetTaskKeyword(int slot);
void SetTaskDescription(int slot, const std::string& text);
std::string GetTaskDescription(int slot);
void SetTaskMenuCode(int slot, const std::string& text);
std::string GetTaskMenuCode(int slot);

// Task-wide words of the main window object.
struct TaskWideState {
    std::atomic<int32_t> DialogResult{0};
    std::atomic<int32_t> ErrorTask{-1};
    std::atomic<int32_t> StoreInMacro{0};
    std::atomic<int32_t> BatchStop{0};
    std::atomic<int32_t> BatchPriority{kPriorityLower};
    std::atomic<int32_t> MenuTab{0};
    std::atomic<int32_t> MenuItem{0};
    std::atomic<int32_t> WindowsArranged{0};
    // 1 once the session log was started. Before it (the start dialog, the parameters
    // dialog of a new file) there is no session: nothing to log, nothing to clean.
    std::atomic<int32_t> SessionStarted{0};

    // The runtime-error lock: taken by a failing task, released by the main thread
    // (a semaphore, not a mutex). TryTake is one indivisible test-and-take.
    bool TryTakeErrorLock();
    void ReleaseErrorLock();
    bool ErrorLockTaken() const { return error_lock_.load() != 0; }

    void SetCommandBuffer(const std::string& text);  // cut to 4095 bytes
    std::string CommandBuffer() const;
    void SetBatchFile(const std::string& path);
    std::string BatchFile() const;
    void SetBatchStatement(const std::string& text);
    std::string BatchStatement() const;

private:
    std::atomic<int32_t> error_lock_{0};
    mutable std::mutex mutex_;
    std::string command_buffer_, batch_file_, batch_statement_;
};
TaskWideState& TaskWide();

// The program's version text, shown in the session log and the history banner.
inline constexpr const char* kProgramVersion = "2002B";

// Returns every slot to its start-up state (no runs, states 0) and the task-wide words
// to theirs. For tests and for a fresh session.
void ResetTaskTable();

}  // namespace qnw
