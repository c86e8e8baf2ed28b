#include "nucleus/task_data_files.h"

namespace qnw {

void CloseRunFiles(TaskRun&) {}

}  // namespace qnw
