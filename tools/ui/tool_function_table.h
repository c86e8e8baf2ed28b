#pragma once
// The observation tools, one row each in tool_function_table.cpp.
namespace qnw {

// Registers every row: the task bodies with the dispatcher and the dialogs' factories.
// The tools that compute inside their dialogs have a dialog and no body. False when a
// row's keyword is not one of the operation table.
bool RegisterToolFunctions();

}  // namespace qnw
