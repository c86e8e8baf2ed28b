#pragma once
// The Fabry-Perot calibration and maps, one row each in fabry_perot_functions.cpp.
namespace qnw {

// Registers every row: the task bodies with the dispatcher (the workbench, macros and
// batch mode alike) and the dialogs' factories (made only by the workbench). False when
// a row's keyword is not one of the operation table.
bool RegisterFabryPerotFunctions();

}  // namespace qnw
