#pragma once
// What the nucleus shows of its tasks. The core decides every text, colour and
// enabled button of a task-manager row and every notice; a view only paints them.
// The Qt windows implement this; command-line batch mode and tests install their
// own. Every method may be called from any thread (task threads, the batch thread,
// the tick): an implementation that owns widgets posts the call to its GUI thread and
// never blocks the caller, except for ConfirmAbort, which the tick calls from the
// main thread.
#include <cstdint>
#include <string>

namespace qnw {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One row of the task manager, as it must be shown.
struct TaskRowDisplay {
    std::string status;          // "      idle", "   running  " ...
    Rgb statusColour;
    std::string number;          // "%4.4d" or empty
    std::string name;            // the task's description
    std::string percent;         // "%3d %" or "CreFil"
    std::string done, remaining, estimated;  // FormatDuration texts
    std::string priority;        // priority name or empty
    Rgb priorityColour;
    bool infosEnabled = false;
    bool suspendEnabled = false;
    bool resumeEnabled = false;
    bool abortEnabled = false;
    bool priorityButtonsEnabled = false;
    friend bool operator==(const TaskRowDisplay&, const TaskRowDisplay&) = default;
};

class TaskView {
public:
    virtual ~TaskView() = default;

    // Task manager rows (slots 0..15) and labels.
    virtual void UpdateTaskRow(int slot, const TaskRowDisplay& row) = 0;
    virtual void ShowClock(const std::string& text) = 0;
    virtual void ShowTaskManagerPriority(const std::string& text) = 0;
    virtual void ShowRunningCount(int count) = 0;
    virtual void ShowHistoryFileName(const std::string& text) = 0;

    // Abort confirmation of one slot (modal, main thread); true when confirmed.
    virtual bool ConfirmAbort(int slot, const std::string& line1, const std::string& line2) = 0;
    // "No free task is avalable..." notice (modal, main thread).
    virtual void ShowNoFreeTask() = 0;
    // The termination notice, shown for a few seconds without blocking.
    virtual void ShowTermination(const std::string& text) = 0;
    // The runtime-error window of a failed slot, shown without blocking until the
    // user continues (the window then calls the nucleus's ContinueAfterError).
    virtual void ShowRuntimeError(int slot, const std::string& line1, const std::string& line2,
                                  const std::string& line3) = 0;

    // The main window's run log: whether its manual-scroll box is ticked, and a reload.
    virtual bool RunLogScrollSuspended() = 0;
    virtual void ReloadRunLog(const std::string& content) = 0;
    // Command-line batch mode hides the main window at its first tick.
    virtual void HideMainWindow() = 0;
};

// A view that shows nothing: the default until a window or a test installs one.
class NullTaskView : public TaskView {
public:
    void UpdateTaskRow(int, const TaskRowDisplay&) override {}
    void ShowClock(const std::string&) override {}
    void ShowTaskManagerPriority(const std::string&) override {}
    void ShowRunningCount(int) override {}
    void ShowHistoryFileName(const std::string&) override {}
    bool ConfirmAbort(int, const std::string&, const std::string&) override { return true; }
    void ShowNoFreeTask() override {}
    void ShowTermination(const std::string&) override {}
    void ShowRuntimeError(int, const std::string&, const std::string&,
                          const std::string&) override {}
    bool RunLogScrollSuspended() override { return false; }
    void ReloadRunLog(const std::string&) override {}
    void HideMainWindow() override {}
};

// The view in force (a NullTaskView until one is installed). The caller keeps
// ownership of what it installs and must keep it alive while installed.
TaskView& View();
void SetTaskView(TaskView* view);

}  // namespace qnw
