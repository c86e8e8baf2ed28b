#include "tools/tool_functions.h"

namespace qnw {

void RegisterToolFunctions() {}

}  // namespace qnw
