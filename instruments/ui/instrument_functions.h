#pragma once
// The photon-counting and lens-array reductions, one row each in instrument_functions.cpp.
namespace qnw {

// Registers every row: the task bodies with the dispatcher (the workbench, macros and
// batch mode alike) and the dialogs' factories (made only by the workbench). False when
// a row's keyword is not one of the operation table.
bool RegisterInstrumentFunctions();

}  // namespace qnw
