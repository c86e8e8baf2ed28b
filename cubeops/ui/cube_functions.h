#pragma once
// The cube and image operations, one row each in cube_functions.cpp.
namespace qnw {

// Registers every row: the task bodies with the dispatcher (the workbench, macros and
// batch mode alike) and the dialogs' factories (made only by the workbench). False when
// a row's keyword is not one of the operation table.
bool RegisterCubeFunctions();

}  // namespace qnw
