#pragma once
// The data-file services of task bodies: they tie the data-file library to the run's
// own file table and to the run's snapshot of the parameter set, whose lx, ly (and lz)
// every data file of the working directory must have.
#include <string>

#include "nucleus/task_table.h"

namespace qnw {

// Closes every open data file of the run's table.
void CloseRunFiles(TaskRun& run);

}  // namespace qnw
