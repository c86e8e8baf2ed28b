// Temporary, see tool_functions.h.
#include "tools/tool_functions.h"

#include "nucleus/statement_parser.h"
#include "tools/copy_parameters_ops.h"

namespace qnw {

void RegisterCopyParameters() { RegisterTaskBody("COPYPAR", RunCopyPar); }

}  // namespace qnw
