/*
 * Holds the process-wide state of the tasks: a fixed table of slots, the run that currently
 * occupies each slot, and one set of program-wide flags and texts. AttachRun puts a run in its
 * slot, other code reaches it through CurrentRun, and DetachRun or a later attach ends its claim,
 * after which MayWrite refuses it. Numbers and states shared between threads are atomics, while
 * run pointers and strings sit behind mutexes and are handed out as copies. Work inside a run
 * passes through Checkpoint, where an installed hook can step in.
 */
#include "nucleus/task_table.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "nucleus/clock.h"

namespace qnw {
namespace {

// Counts bytes, not characters: "abcdef" cut to 4 gives "abcd", and a text of exactly `width`
// passes unchanged.
std::string Cut(const std::string& text, std::size_t width) {
    return text.size() <= width ? text : text.substr(0, width);
}

// `runs_mutex` guards `runs` only. The slots are reached without it, so their State, PreviousState
// and TimeOffset are read and written as atomics.
struct Table {
    std::array<TTaskSlot, kTaskSlotCount> slots;
    std::mutex runs_mutex;
    std::array<TaskRunPtr, kTaskSlotCount> runs;
};

// A local static is built on first use, even when two threads arrive together, so no start-up
// order between source files matters.
Table& TheTable() {
    static Table table;
    return table;
}

// Goes before the table lookups because operator[] of std::array does not check its index.
void CheckSlot(int slot) {
    if (slot < 0 || slot >= kTaskSlotCount) throw std::out_of_range("task slot out of range");
}

}  // namespace

// Unlike TaskManagerPriorityName, which gives "" out of range, this falls back to "Normal".
const char* PriorityName(int priority) {
    static const char* const kNames[] = {"Idle", "Lowest", "Lower", "Normal",
                                         "High", "High++", "Critic"};
    if (priority < 0 || priority > 6) return "Normal";
    return kNames[priority];
}

TaskRun::TaskRun(int slot, std::string statement)
    : slot_(slot), statement_(Cut(statement, kStatementSize - 1)) {
    CheckSlot(slot);
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2, then clamps to the int range. The tests
// are negated so that NaN, which fails every comparison, takes the first return and yields the
// smallest int instead of reaching the cast.
int TaskRun::IntParam(int index) const {
    const double v = std::trunc(ParamNumber(index));
    // Out-of-range values would make the conversion undefined.
    if (!(v > static_cast<double>(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
    if (!(v < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Recovers the precision a float loses: for "0.1" the slot holds about 0.10000000149, yet the
// exact 0.1 is returned. If a later store puts 0.2 in the slot, the comparison fails and the
// slot's own value wins. A negative index becomes a huge size_t, so at() throws std::out_of_range
// for it too.
double TaskRun::ParamNumber(int index) const {
    const std::size_t i = static_cast<std::size_t>(index);
    const float slot = ParamValues.at(i);
    // The spelled value stands only while the slot still holds what it was read as.
    if (ParamSpelling.at(i).empty() || static_cast<float>(ParamExact[i]) != slot) return slot;
    return ParamExact[i];
}

// Same validity test as ParamNumber: once the slot's value has changed, the old spelling is
// withheld and the result is empty.
std::string TaskRun::ParamText(int index) const {
    const std::size_t i = static_cast<std::size_t>(index);
    if (ParamSpelling.at(i).empty() || static_cast<float>(ParamExact[i]) != ParamValues[i]) return {};
    return ParamSpelling[i];
}

void TaskRun::SetKeyword(const std::string& text) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    keyword_ = Cut(text, kKeywordWidth);
}
std::string TaskRun::Keyword() const {
    std::lock_guard<std::mutex> lock(text_mutex_);
    return keyword_;
}
void TaskRun::SetDescription(const std::string& text) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    description_ = Cut(text, kDescriptionWidth);
}
std::string TaskRun::Description() const {
    std::lock_guard<std::mutex> lock(text_mutex_);
    return description_;
}
void TaskRun::SetMenuCode(const std::string& text) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    menu_code_ = Cut(text, kMenuCodeWidth);
}
std::string TaskRun::MenuCode() const {
    std::lock_guard<std::mutex> lock(text_mutex_);
    return menu_code_;
}
// After SetFinalErrorLines, further calls are dropped silently, so a later error cannot replace
// the final one.
void TaskRun::SetErrorLines(const std::string& message, const std::string& file,
                            const std::string& hint) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    if (errors_final_) return;
    errors_.ErrorMessage = Cut(message, kErrorMessageWidth);
    errors_.ErrorFile = Cut(file, kErrorFileWidth);
    errors_.ErrorHint = Cut(hint, kErrorHintWidth);
}
void TaskRun::SetFinalErrorLines(const std::string& message, const std::string& file,
                                 const std::string& hint) {
    SetErrorLines(message, file, hint);
    // Locked only now because SetErrorLines takes the same non-recursive mutex; holding it across
    // that call would deadlock.
    std::lock_guard<std::mutex> lock(text_mutex_);
    errors_final_ = true;
}
// Notes must be set before SetFinalErrorLines; afterwards they are ignored.
void TaskRun::SetErrorNotes(std::vector<std::string> notes) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    if (!errors_final_) error_notes_ = std::move(notes);
}
std::vector<std::string> TaskRun::ErrorNotes() const {
    std::lock_guard<std::mutex> lock(text_mutex_);
    return error_notes_;
}
TaskErrorLines TaskRun::ErrorLines() const {
    std::lock_guard<std::mutex> lock(text_mutex_);
    return errors_;
}

void TaskRun::SetCheckpointHook(std::function<void(TaskRun&)> hook) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    checkpoint_ = std::move(hook);
}

// The hook is copied under the lock but called outside it, so it may use this run's text methods,
// or replace the hook, without deadlock.
void TaskRun::Checkpoint() {
    std::function<void(TaskRun&)> hook;
    {
        std::lock_guard<std::mutex> lock(text_mutex_);
        hook = checkpoint_;
    }
    if (hook) hook(*this);
}

// The value is stored before the checkpoint, so a run held there already shows its new progress.
void TaskRun::SetProgress(float fraction) {
    Progress.store(fraction);
    Checkpoint();
}

// The hook runs on both sides of the wait, so a request made during the sleep is met as soon as it
// ends, not before.
void TaskRun::Sleep(std::chrono::milliseconds duration) {
    Checkpoint();
    CurrentClock().Sleep(duration);
    Checkpoint();
}

TTaskSlot& TaskSlot(int slot) {
    CheckSlot(slot);
    return TheTable().slots[static_cast<std::size_t>(slot)];
}

// The returned copy shares ownership: the run stays alive for the caller even if the slot is
// detached or refilled meanwhile.
TaskRunPtr CurrentRun(int slot) {
    CheckSlot(slot);
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.runs_mutex);
    return t.runs[static_cast<std::size_t>(slot)];
}

void AttachRun(int slot, const TaskRunPtr& run) {
    CheckSlot(slot);
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.runs_mutex);
    TaskRunPtr& held = t.runs[static_cast<std::size_t>(slot)];
    // Strings from index 10 up carry over from the run still in the slot; 0 to 9 do not. This must
    // precede the assignment, which may destroy the old run. After DetachRun there is nothing to
    // inherit.
    if (held && run && held != run) {
        for (int i = 10; i < kStringSlotCount; ++i) run->ParamStrings[i] = held->ParamStrings[i];
    }
    held = run;
}

void DetachRun(int slot) {
    CheckSlot(slot);
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.runs_mutex);
    t.runs[static_cast<std::size_t>(slot)].reset();
}

// Compares identity, not slot number, so an older run of a slot that has since been refilled gets
// false.
bool IsCurrentRun(const TaskRun& run) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.runs_mutex);
    return t.runs[static_cast<std::size_t>(run.Slot())].get() == &run;
}

// One mutex serves all runs, and it is recursive so that a thread already holding it can lock
// again. The lock lasts as long as the returned object, which the caller must keep.
std::unique_lock<std::recursive_mutex> LockRunWrites() {
    static std::recursive_mutex mutex;
    return std::unique_lock<std::recursive_mutex>(mutex);
}

// Both conditions are needed: a run can be flagged as aborted while still in its slot, or have
// lost its slot without that flag.
bool MayWrite(const TaskRun& run) {
    return run.AbortFlag.load() != kRunAbortedByUser && IsCurrentRun(run);
}

// In these slot-based accessors an empty slot is no error: setters do nothing and getters return
// "". The local pointer keeps the run alive during the call.
void SetTaskKeyword(int slot, const std::string& text) {
    if (TaskRunPtr run = CurrentRun(slot)) run->SetKeyword(text);
}
std::string GetTaskKeyword(int slot) {
    TaskRunPtr run = CurrentRun(slot);
    return run ? run->Keyword() : std::string();
}
void SetTaskDescription(int slot, const std::string& text) {
    if (TaskRunPtr run = CurrentRun(slot)) run->SetDescription(text);
}
std::string GetTaskDescription(int slot) {
    TaskRunPtr run = CurrentRun(slot);
    return run ? run->Description() : std::string();
}
void SetTaskMenuCode(int slot, const std::string& text) {
    if (TaskRunPtr run = CurrentRun(slot)) run->SetMenuCode(text);
}
std::string GetTaskMenuCode(int slot) {
    TaskRunPtr run = CurrentRun(slot);
    return run ? run->MenuCode() : std::string();
}

// Never waits: of several threads trying at once, one changes 0 to 1 and the others get false.
bool TaskWideState::TryTakeErrorLock() {
    int32_t expected = 0;
    return error_lock_.compare_exchange_strong(expected, 1);
}
// A flag rather than a mutex, so a thread other than the taker may release it. It wakes nobody by
// itself.
void TaskWideState::ReleaseErrorLock() { error_lock_.store(0); }

void TaskWideState::SetCommandBuffer(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    command_buffer_ = Cut(text, kStatementSize - 1);
}
std::string TaskWideState::CommandBuffer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return command_buffer_;
}
void TaskWideState::SetBatchFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_file_ = Cut(path, 255);
}
std::string TaskWideState::BatchFile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return batch_file_;
}
void TaskWideState::SetBatchStatement(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_statement_ = Cut(text, kStatementSize - 1);
}
std::string TaskWideState::BatchStatement() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return batch_statement_;
}

TaskWideState& TaskWide() {
    static TaskWideState state;
    return state;
}

// Stops no thread: a run still referenced elsewhere lives on, but IsCurrentRun is false for it
// from here. Of each slot, only the two states and the time offset are reset.
void ResetTaskTable() {
    Table& t = TheTable();
    {
        std::lock_guard<std::mutex> lock(t.runs_mutex);
        for (auto& run : t.runs) run.reset();
    }
    for (auto& s : t.slots) {
        s.State.store(kTaskFree);
        s.PreviousState.store(kTaskFree);
        s.TimeOffset.store(0.0f);
    }
    TaskWideState& w = TaskWide();
    w.DialogResult = 0;
    w.ErrorTask = -1;
    w.StoreInMacro = 0;
    w.BatchStop = 0;
    w.BatchPriority = kPriorityLower;
    w.MenuTab = 0;
    w.MenuItem = 0;
    w.WindowsArranged = 0;
    w.SessionStarted = 0;
    w.ReleaseErrorLock();
    w.SetCommandBuffer("");
    w.SetBatchFile("");
    w.SetBatchStatement("");
}

}  // namespace qnw
