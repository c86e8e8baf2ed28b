/*
 * Carries the nucleus's display calls into the workbench windows. Most of them copy their
 * arguments into a lambda that Post queues, and return before anything is painted. ConfirmAbort
 * and RunLogScrollSuspended need an answer and so touch their windows directly, which ties them to
 * the GUI thread. The windows given to the constructor are held by reference and must outlive the
 * view; those from SetTaskWindows may be null.
 */
#include "nucleus/ui/qt_task_view.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

#include "nucleus/ui/abort_request.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/runtime_error_window.h"
#include "nucleus/ui/small_dialogs.h"
#include "nucleus/ui/task_info_window.h"
#include "nucleus/ui/task_manager.h"

namespace qnw {

QtTaskView::QtTaskView(TBase& main, TTaskManager& manager, TTermination& termination,
                       TNothread& noThread, QObject* parent)
    : QObject(parent), main_(main), manager_(manager), termination_(termination),
      no_thread_(noThread) {}

// thread() is the thread this object lives in, so the test is right only while the view itself
// belongs to the GUI thread.
bool QtTaskView::OnGuiThread() const {
    return QThread::currentThread() == thread();
}

// The view is the context object of each queued call, so Qt drops those still waiting when the
// view is destroyed.
template <typename F>
void QtTaskView::Post(F&& call) {
    // Always queued, even from the GUI thread: a row routine may run while a modal
    // window of the tick is up, and painting later keeps the order of the calls.
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
}

// The row is captured by value because the caller's object may be gone by the time it is painted.
void QtTaskView::UpdateTaskRow(int slot, const TaskRowDisplay& row) {
    Post([this, slot, row] { manager_.PaintRow(slot, row); });
}

void QtTaskView::ShowClock(const std::string& text) {
    Post([this, text] { manager_.DateTime->setText(QString::fromStdString(text)); });
}

void QtTaskView::ShowTaskManagerPriority(const std::string& text) {
    Post([this, text] { manager_.LabelPrioTask->setText(QString::fromStdString(text)); });
}

void QtTaskView::ShowRunningCount(int count) {
    Post([this, count] { main_.SetRunningCount(count); });
}

void QtTaskView::ShowHistoryFileName(const std::string& text) {
    Post([this, text] { manager_.LabelHistory->setText(QString::fromStdString(text)); });
}

void QtTaskView::SetTaskWindows(TAbortRequest* abortRequest, TRuntimeError* runtimeError,
                                TInfos* infos) {
    abort_request_ = abortRequest;
    runtime_error_ = runtimeError;
    infos_ = infos;
}

bool QtTaskView::ConfirmAbort(int slot, const std::string& line1, const std::string& line2) {
    // A hook replaces the window altogether, and only the hook is told the slot.
    if (confirmAbort) return confirmAbort(slot, line1, line2);
    // Without its window nothing is aborted: a task is never lost unasked.
    return abort_request_ && abort_request_->Ask(line1, line2);
}

void QtTaskView::ShowNoFreeTask() {
    // In the GUI thread the caller waits until the notice is closed; from another thread it is
    // queued and the caller goes on at once.
    if (OnGuiThread()) {
        no_thread_.exec();
    } else {
        Post([this] { no_thread_.exec(); });
    }
}

void QtTaskView::ShowTermination(const std::string& text) {
    Post([this, text] {
        // The position is read when the queued call runs, so the notice follows a main window
        // moved in the meantime.
        termination_.ShowFor4Seconds(QString::fromStdString(text), main_.pos(), screenScale);
    });
}

void QtTaskView::ShowRuntimeError(int slot, const std::string& line1, const std::string& line2,
                                  const std::string& line3) {
    Post([this, slot, line1, line2, line3] {
        if (infos_ && infos_->isVisible()) infos_->reject();
        main_.SetRuntimeErrorMode(true);
        if (runtime_error_) runtime_error_->ShowError(slot, line1, line2, line3, main_.pos());
        // Here the hook runs in addition to the window, not in its place as in ConfirmAbort.
        if (showRuntimeError) showRuntimeError(slot, line1, line2, line3);
    });
}

bool QtTaskView::RunLogScrollSuspended() {
    // Read by the tick in the main thread.
    return main_.CheckBoxScroll->isChecked();
}

void QtTaskView::ReloadRunLog(const std::string& content) {
    Post([this, content] { main_.ReloadRunLog(QString::fromStdString(content)); });
}

void QtTaskView::HideMainWindow() {
    Post([this] { main_.hide(); });
}

}  // namespace qnw
