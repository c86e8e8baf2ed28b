#include "tools/tool_functions.h"

#include "tools/copy_parameters_ops.h"

namespace qnw {

void RegisterToolFunctions() { RegisterCopyParameters(); }

}  // namespace qnw
