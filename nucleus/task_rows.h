#pragma once
// The rows of the task manager as the core decides them. Each routine brings one row
// (slot 0..15; other slots touch no row) to the state it stands for and hands the
// whole row to View().UpdateTaskRow; the window only paints what it is given.
//
// The routines that act on a task (ApplySuspend, ApplyResume, ReleaseTask) go through
// the slot's current run: an older run of the slot is never touched.
#include <string>

#include "nucleus/clock.h"
#include "nucleus/task_table.h"
#include "nucleus/task_view.h"

namespace qnw {

constexpr int kTaskRowCount = 16;  // slots 0..15; slot 16 has no row

// Row texts and colours.
inline constexpr const char* kRowIdle = "      idle";
inline constexpr const char* kRowRunning = "   running  ";
inline constexpr const char* kRowSuspended = "suspended";
inline constexpr const char* kRowDone = "terminated";
inline constexpr const char* kRowFailed = "runtime error";
inline constexpr const char* kRowCreatingFile = "CreFil";

// The task manager's seven priority names (blanks included), "" out of range.
const char* TaskManagerPriorityName(int priority);
Rgb TaskManagerPriorityColour(int priority);

// Screen facts that size small windows: pixels per inch / 96, and the screen size.
// Set by the windows at start-up (1.0, 1024 x 768 until then).
void SetScreenMetrics(float screenScale, int screenWidth, int screenHeight);

// "%2.2d:%2.2d:%2.2d" of a duration brought into one day.
std::string FormatDuration(float seconds);
// A design size scaled to the screen: at most the screen width and 95 % of its height.
void ScaleToScreen(int& width, int& height, int designWidth, int designHeight);

// The row as last shown (for tests and for a window that repaints itself).
TaskRowDisplay TaskRowOf(int slot);

void ResetAllTaskRows();
// Progress, start time and time offset cleared, the row idle.
void ResetTaskRow(int slot);
// Command number, function and percent of the run that starts in the row. The run
// form does nothing for a run its slot no longer holds.
void ShowTaskStarted(int slot);
void ShowTaskStarted(const TaskRun& run);
// Percent, elapsed, remaining and estimated times of the slot's run.
void ShowTaskTimes(int slot);
// The priority column: mode 0 reads the run's priority, any other mode shows `priority`.
void ShowTaskStatus(int slot, int mode, int priority);
// Holds the slot's run at its next checkpoint, adds the time run to the slot's
// TimeOffset, suspended display.
void ApplySuspend(int slot);
// Releases the slot's run, restarts its StartTime, running display.
void ApplyResume(int slot);
// Progress 1, final times, files closed, "terminated".
void ShowTaskDone(int slot);
// Files closed, "runtime error" (the time columns keep their texts).
void ShowTaskFailed(int slot);
// Closes the files of the slot's run, then SetTaskButtons.
void ReleaseTask(int slot);
// Infos enabled, every other button disabled, the priority column empty.
void SetTaskButtons(int slot);
// One priority step up (direction >= 1) or down, at once, for a running or suspended
// task; nothing at the ends of the scale.
void ChangeTaskPriority(int slot, int direction);
// "CreFil" in the percent column until ShowFileCreated; the tick leaves it alone.
void ShowCreatingFile(int slot);
void ShowFileCreated(int slot);
bool RowCreatingFile(int slot);
// Closes every data file of the slot's run (of the run itself, in the second form) and
// removes its outputs that did not take their names.
void CloseTaskFiles(int slot);
void CloseTaskFiles(TaskRun& run);

// "dd/mm/yyyy     hh:mm:ss" of the task manager's clock.
std::string ClockText(const TimeOfDay& t);

}  // namespace qnw
