#pragma once
// H01: the nucleus's own test task. It writes its information file, then twenty book
// lines one second apart, and stops early when its run is aborted.
#include "nucleus/task_table.h"

namespace qnw {

int RunDummy(TaskRun& run);

}  // namespace qnw
