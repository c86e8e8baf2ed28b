#pragma once
// The nucleus's TaskView shown in the workbench's windows. Calls from any thread are
// queued to the GUI thread; only the abort confirmation and the no-free-task notice
// wait, and those come from the main thread.
#include <functional>
#include <string>

#include <QObject>
#include <QPoint>

#include "nucleus/task_view.h"

namespace qnw {

class TBase;
class TTaskManager;
class TTermination;
class TNothread;
class TAbortRequest;
class TRuntimeError;
class TInfos;

class QtTaskView : public QObject, public TaskView {
    Q_OBJECT
public:
    QtTaskView(TBase& main, TTaskManager& manager, TTermination& termination,
               TNothread& noThread, QObject* parent = nullptr);

    void UpdateTaskRow(int slot, const TaskRowDisplay& row) override;
    void ShowClock(const std::string& text) override;
    void ShowTaskManagerPriority(const std::string& text) override;
    void ShowRunningCount(int count) override;
    void ShowHistoryFileName(const std::string& text) override;
    bool ConfirmAbort(int slot, const std::string& line1, const std::string& line2) override;
    void ShowNoFreeTask() override;
    void ShowTermination(const std::string& text) override;
    void ShowRuntimeError(int slot, const std::string& line1, const std::string& line2,
                          const std::string& line3) override;
    bool RunLogScrollSuspended() override;
    void ReloadRunLog(const std::string& content) override;
    void HideMainWindow() override;

    // The windows of the task information layer: the abort confirmation, the
    // runtime-error window and the task information window (closed when a runtime
    // error comes). Set once at start-up.
    void SetTaskWindows(TAbortRequest* abortRequest, TRuntimeError* runtimeError,
                        TInfos* infos);

    // Tests answer the confirmation without a modal window, and see the runtime error.
    std::function<bool(int, const std::string&, const std::string&)> confirmAbort;
    std::function<void(int, const std::string&, const std::string&, const std::string&)>
        showRuntimeError;
    std::function<void()> hideRuntimeError;
    double screenScale = 1.0;

private:
    template <typename F>
    void Post(F&& call);
    bool OnGuiThread() const;

    TBase& main_;
    TTaskManager& manager_;
    TTermination& termination_;
    TNothread& no_thread_;
    TAbortRequest* abort_request_ = nullptr;
    TRuntimeError* runtime_error_ = nullptr;
    TInfos* infos_ = nullptr;
};

}  // namespace qnw
