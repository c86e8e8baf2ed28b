/*
 * Keeps what the task table shows, one row per slot, and hands changed rows to the view. A row
 * change goes through UpdateRow, which edits the stored row under the mutex and then passes a copy
 * to the view. The show and apply functions read the slot's current run, format its numbers and
 * describe the change as a small function. Running time is split between the run's StartTime and
 * the slot's TimeOffset: ApplySuspend banks the stretch just worked, ApplyResume starts a new one,
 * and ShowTaskTimes adds the two.
 */
#include "nucleus/task_rows.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/numerics.h"
#include "nucleus/clock.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_threads.h"

namespace qnw {
namespace {

constexpr Rgb kTeal{0, 128, 128};
constexpr Rgb kLime{0, 255, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kFuchsia{255, 0, 255};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kWhite{255, 255, 255};

// The mutex guards the rows and the screen metrics. The creating flags are atomics so that they
// can be tested and set without it.
struct Rows {
    std::mutex mutex;
    std::array<TaskRowDisplay, kTaskRowCount> rows;
    std::array<std::atomic<int>, kTaskRowCount> creating{};
    float scale = 1.0f;
    int width = 1024, height = 768;
};
Rows& TheRows() {
    static Rows rows;
    return rows;
}

bool HasRow(int slot) { return slot >= 0 && slot < kTaskRowCount; }

// Changes the row under the lock and shows the result.
template <typename Change>
void UpdateRow(int slot, Change change) {
    if (!HasRow(slot)) return;
    // The view gets a copy after the mutex is released, so it may call TaskRowOf without deadlock.
    // The change itself runs under this non-recursive mutex and must not call anything that takes
    // it, such as TaskRowOf or UpdateRow.
    TaskRowDisplay copy;
    {
        Rows& r = TheRows();
        std::lock_guard<std::mutex> lock(r.mutex);
        TaskRowDisplay& row = r.rows[static_cast<std::size_t>(slot)];
        change(row);
        copy = row;
    }
    View().UpdateTaskRow(slot, copy);
}

// Text beyond 63 characters is cut, which is ample for the short numbers and times formatted here.
std::string Printf(const char* format, auto... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

float Now() { return SecondsOfDay(CurrentClock().Now()); }

// A progress of 0.5 gives " 50 %" and 1.2 is held at "100 %". There is no lower limit.
std::string PercentText(float progress) {
    int percent = RoundToInt(progress * 100.0f);
    if (percent > 100) percent = 100;
    return Printf("%3d %%", percent);
}

void SetButtons(TaskRowDisplay& row, bool suspend, bool resume, bool abort, bool priority) {
    row.infosEnabled = true;
    row.suspendEnabled = suspend;
    row.resumeEnabled = resume;
    row.abortEnabled = abort;
    row.priorityButtonsEnabled = priority;
}

void ShowPriority(TaskRowDisplay& row, int priority) {
    row.priority = TaskManagerPriorityName(priority);
    row.priorityColour = TaskManagerPriorityColour(priority);
}

}  // namespace

const char* TaskManagerPriorityName(int priority) {
    static const char* const kNames[] = {"  Idle", "Lowest", "Lower", "Normal",
                                         " High ", "High++", "Critic"};
    if (priority < 0 || priority > 6) return "";
    return kNames[priority];
}

// The default covers 5 and 6 as well as numbers outside the table.
Rgb TaskManagerPriorityColour(int priority) {
    switch (priority) {
        case 0: case 1: return kGreen;
        case 2: return kLime;
        case 3: return kWhite;
        case 4: return kRed;
        default: return kFuchsia;
    }
}

void SetScreenMetrics(float screenScale, int screenWidth, int screenHeight) {
    Rows& r = TheRows();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.scale = screenScale;
    r.width = screenWidth;
    r.height = screenHeight;
}

// Wraps into one day, because times come from a clock that restarts at midnight: -10 seconds
// becomes 86390 and prints as 23:59:50. 3725.5 splits into 1 hour, 2 minutes and 5 seconds, the
// fraction being dropped. NaN and infinity print as zero.
std::string FormatDuration(float seconds) {
    float t = seconds;
    if (!std::isfinite(t)) t = 0.0f;
    // Whole days away first, so that a huge value needs no long loop.
    if (t < 0.0f || t >= 86400.0f) t -= 86400.0f * std::floor(t / 86400.0f);
    while (t < 0.0f) t += 86400.0f;
    while (t >= 86400.0f) t -= 86400.0f;
    int h = static_cast<int>(t * (1.0f / 3600.0f));
    t -= static_cast<float>(h) * 3600.0f;
    int m = static_cast<int>(t * (1.0f / 60.0f));
    t -= static_cast<float>(m) * 60.0f;
    int s = static_cast<int>(t);
    // Seconds carry before minutes, so 1:59:60 would end as 02:00:00 and not as 01:60:00.
    if (s >= 60) { m += 1; s -= 60; }
    if (m >= 60) { h += 1; m -= 60; }
    return Printf("%2.2d:%2.2d:%2.2d", h, m, s);
}

// Width and height are limited separately, so the proportions can change. With scale 1.5 on a 1024
// x 768 screen, 800 x 600 grows to 1200 x 900 and is cut to 1024 x 729, the height limit being 95
// percent of the screen.
void ScaleToScreen(int& width, int& height, int designWidth, int designHeight) {
    float scale;
    int screen_w, screen_h;
    {
        Rows& r = TheRows();
        std::lock_guard<std::mutex> lock(r.mutex);
        scale = r.scale;
        screen_w = r.width;
        screen_h = r.height;
    }
    width = static_cast<int>(static_cast<float>(designWidth) * scale);
    height = static_cast<int>(static_cast<float>(designHeight) * scale);
    if (width > screen_w) width = screen_w;
    const float limit = 0.95f * static_cast<float>(screen_h);
    if (static_cast<float>(height) > limit) height = static_cast<int>(limit);
}

TaskRowDisplay TaskRowOf(int slot) {
    if (!HasRow(slot)) return {};
    Rows& r = TheRows();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.rows[static_cast<std::size_t>(slot)];
}

void ResetAllTaskRows() {
    for (int slot = 0; slot < kTaskSlotCount; ++slot) ResetTaskRow(slot);
}

void ResetTaskRow(int slot) {
    if (slot < 0 || slot >= kTaskSlotCount) return;
    if (TaskRunPtr run = CurrentRun(slot)) {
        run->Progress.store(0.0f);
        run->StartTime.store(0.0f);
    }
    TaskSlot(slot).TimeOffset.store(0.0f);
    SetTaskButtons(slot);
    if (!HasRow(slot)) return;
    // Cleared so that ShowTaskTimes may write the percentage again.
    TheRows().creating[static_cast<std::size_t>(slot)].store(0);
    UpdateRow(slot, [](TaskRowDisplay& row) {
        row = TaskRowDisplay{};
        row.status = kRowIdle;
        row.statusColour = kTeal;
        row.percent = "  0 %";
        row.done = row.remaining = row.estimated = "00:00:00";
    });
}

void ShowTaskStarted(const TaskRun& run) {
    if (!HasRow(run.Slot())) return;
    // Drawn under the lock an abort takes, so an aborted run never redraws the row that
    // the abort has reset.
    const auto lock = LockRunWrites();
    if (!MayWrite(run)) return;
    const std::string number = Printf("%4.4d", run.CommandNumber.load());
    const std::string name = run.Description();
    const std::string percent = PercentText(run.Progress.load());
    // The run-write lock is taken first and the row mutex inside it. A change that took the
    // run-write lock itself would reverse that order.
    UpdateRow(run.Slot(), [&](TaskRowDisplay& row) {
        row.number = number;
        row.name = name;
        row.percent = percent;
    });
}

void ShowTaskStarted(int slot) {
    if (!HasRow(slot)) return;
    if (TaskRunPtr run = CurrentRun(slot)) ShowTaskStarted(*run);
}

void ShowTaskTimes(int slot) {
    if (!HasRow(slot)) return;
    TaskRunPtr run = CurrentRun(slot);
    if (!run) return;
    const float progress = run->Progress.load();
    // Started at 100, suspended at 130 and resumed at 200, a run has worked 210 - 200 + 30 = 40
    // seconds at 210. At progress 0.25 that estimates 160 in total and 120 remaining.
    const float elapsed = Now() - run->StartTime.load() + TaskSlot(slot).TimeOffset.load();
    // Near zero progress the division would give a meaningless estimate; 0 marks it as unknown,
    // and the row keeps its earlier remaining and estimated texts.
    const float estimated = progress > 0.0001f ? elapsed / progress : 0.0f;
    const float remaining = estimated - elapsed;
    const bool creating = RowCreatingFile(slot);
    const std::string percent = PercentText(progress);
    UpdateRow(slot, [&](TaskRowDisplay& row) {
        if (!creating) row.percent = percent;
        row.done = FormatDuration(elapsed);
        if (estimated != 0.0f) {
            row.remaining = FormatDuration(remaining);
            row.estimated = FormatDuration(estimated);
        }
    });
}

// Changes the display only. Mode 0 shows the slot's present priority, other modes the one passed
// in.
void ShowTaskStatus(int slot, int mode, int priority) {
    if (!HasRow(slot)) return;
    const int p = mode == 0 ? GetTaskPriority(slot) : priority;
    UpdateRow(slot, [&](TaskRowDisplay& row) { ShowPriority(row, p); });
}

void ApplySuspend(int slot) {
    if (!HasRow(slot)) return;
    SuspendTask(slot);
    if (TaskRunPtr run = CurrentRun(slot)) {
        TTaskSlot& s = TaskSlot(slot);
        // Banks the stretch since the last start. ApplyResume must set a new StartTime before the
        // next suspension, or this stretch is added twice.
        s.TimeOffset.store(s.TimeOffset.load() + Now() - run->StartTime.load());
    }
    UpdateRow(slot, [](TaskRowDisplay& row) {
        row.status = kRowSuspended;
        row.statusColour = kRed;
        SetButtons(row, false, true, true, true);
    });
}

void ApplyResume(int slot) {
    if (!HasRow(slot)) return;
    ResumeTask(slot);
    // Without a new start the time spent suspended would count as work.
    if (TaskRunPtr run = CurrentRun(slot)) run->StartTime.store(Now());
    UpdateRow(slot, [](TaskRowDisplay& row) {
        row.status = kRowRunning;
        row.statusColour = kLime;
        SetButtons(row, true, false, true, true);
    });
}

void ShowTaskDone(int slot) {
    if (!HasRow(slot)) return;
    // Full progress makes the estimate equal the elapsed time, so the remaining time shows
    // 00:00:00. The times are drawn before ReleaseTask because they need the slot's current run.
    if (TaskRunPtr run = CurrentRun(slot)) run->Progress.store(1.0f);
    ShowTaskTimes(slot);
    ReleaseTask(slot);
    UpdateRow(slot, [](TaskRowDisplay& row) {
        row.status = kRowDone;
        row.statusColour = kFuchsia;
    });
}

// Progress and times stay as last drawn, showing how far the task got.
void ShowTaskFailed(int slot) {
    if (!HasRow(slot)) return;
    ReleaseTask(slot);
    UpdateRow(slot, [](TaskRowDisplay& row) {
        row.status = kRowFailed;
        row.statusColour = kYellow;
    });
}

void ReleaseTask(int slot) {
    if (slot < 0 || slot >= kTaskSlotCount) return;
    StopTask(slot);
    SetTaskButtons(slot);
}

void SetTaskButtons(int slot) {
    UpdateRow(slot, [](TaskRowDisplay& row) {
        SetButtons(row, false, false, false, false);
        row.priority.clear();
        row.priorityColour = Rgb{};
    });
}

// A direction of 1 or more raises the priority one step; other values, 0 included, lower it. At
// either end nothing changes.
void ChangeTaskPriority(int slot, int direction) {
    if (!HasRow(slot)) return;
    const int state = TaskSlot(slot).State.load();
    if (state != kTaskRunning && state != kTaskSuspended) return;
    if (!CurrentRun(slot)) return;
    int p = GetTaskPriority(slot);
    if (direction >= 1) {
        if (p >= kPriorityCritic) return;
        ++p;
    } else {
        if (p <= kPriorityIdle) return;
        --p;
    }
    // Mode 1 passes the new value, since the slot's own priority is set only on the next line.
    ShowTaskStatus(slot, 1, p);
    SetTaskPriority(slot, p);
}

void ShowCreatingFile(int slot) {
    if (!HasRow(slot)) return;
    // The flag goes up before the text, so a ShowTaskTimes that starts afterwards leaves the text
    // alone.
    TheRows().creating[static_cast<std::size_t>(slot)].store(1);
    UpdateRow(slot, [](TaskRowDisplay& row) { row.percent = kRowCreatingFile; });
}

// The text stays until the next ShowTaskTimes puts the percentage back.
void ShowFileCreated(int slot) {
    if (!HasRow(slot)) return;
    TheRows().creating[static_cast<std::size_t>(slot)].store(0);
}

bool RowCreatingFile(int slot) {
    return HasRow(slot) && TheRows().creating[static_cast<std::size_t>(slot)].load() != 0;
}

void CloseTaskFiles(TaskRun& run) { DiscardRunOutputs(run); }

void CloseTaskFiles(int slot) {
    if (slot < 0 || slot >= kTaskSlotCount) return;
    if (TaskRunPtr run = CurrentRun(slot)) CloseTaskFiles(*run);
}

std::string ClockText(const TimeOfDay& t) {
    return Printf("%2.2d/%2.2d/%4.4d     %2.2d:%2.2d:%2.2d", t.day, t.month, t.year, t.hour,
                  t.minute, t.second);
}

}  // namespace qnw
