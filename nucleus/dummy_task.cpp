/*
 * Exercises the task machinery without computing anything, polling for an abort before each step
 * and before the closing event.
 */
#include "nucleus/dummy_task.h"

#include <chrono>
#include <cstdio>

#include "nucleus/task_log.h"

namespace qnw {

int RunDummy(TaskRun& run) {
    WriteInformationText(run, "dummy function");
    for (int i = 0; i < 20; ++i) {
        if (run.Aborted()) return 0;
        // Step 1 reports 0.05, the last step 0.95.
        if (i > 0) run.SetProgress(static_cast<float>(i) * 0.05f);
        char line[32];
        std::snprintf(line, sizeof line, "boucle %d", i);
        AppendTaskBookInfo(run, line);
        run.Sleep(std::chrono::seconds(1));
    }
    if (run.Aborted()) return 0;
    LogEvent(run, "", 2);
    return 0;
}

}  // namespace qnw
