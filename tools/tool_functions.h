#pragma once
// The task bodies of the observation tools, registered with the dispatcher once at
// start-up (the workbench and command-line batch mode alike). The tools that compute
// inside their dialogs have no body and register nothing here.
namespace qnw {

void RegisterToolFunctions();

}  // namespace qnw
