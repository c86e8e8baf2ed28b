/*
 * Keeps the view in force in one atomic pointer, read without a lock; null selects the silent
 * default.
 */
#include "nucleus/task_view.h"

#include <atomic>

namespace qnw {
namespace {
NullTaskView g_null_view;
std::atomic<TaskView*> g_view{nullptr};
}  // namespace

TaskView& View() {
    TaskView* v = g_view.load(std::memory_order_acquire);
    return v ? *v : g_null_view;
}

void SetTaskView(TaskView* view) { g_view.store(view, std::memory_order_release); }

}  // namespace qnw
