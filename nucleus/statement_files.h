#pragma once
// The files a statement names, by keyword: the keys whose names the task reads and those
// whose names it writes. The run declares them all before its body runs, so that an
// output never takes the name of a file the statement reads (or of that file's old-format
// companion), of a file the session keeps, or of another output of the statement, and so
// that nothing is made before such a statement is refused. A key the task reads only in
// some of its modes is an input all the same: an output never takes its name.
//
// Every keyword of the operation table has its row, even one that names no file.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nucleus/task_table.h"

namespace qnw {

struct StatementFiles {
    const char* keyword;
    const char* inputs;   // key names separated by blanks; "" none
    const char* outputs;  // the same for the files the task writes
    // The data output the function exists to make (its cube or map), one of `outputs`;
    // "" when none is: the task writes tables or control images only, or changes a file
    // in place. A run whose main output holds no usable value has no result, whatever
    // its other outputs hold.
    const char* mainOutput;
};

std::span<const StatementFiles> StatementFileTable();
const StatementFiles* FindStatementFiles(std::string_view keyword);
// The key names of a blank-separated list.
std::vector<std::string> StatementFileKeys(const char* list);

// The name the run's statement gives its keyword's main data output; "" when the keyword
// has none or the statement names no file there.
std::string MainOutputName(const TaskRun& run);

// Declares the files the run's statement names, in its row's order (inputs first, each
// with its old-format companion, then the outputs): 0, or 1 with the run's three error
// lines (the first refusal of nucleus/task_data_files.h). An input is declared as a name
// (a pipe or a folder is refused by its reader, where the statement's mode reads it). The
// mask image is an input of every statement that names one.
int DeclareStatementFiles(TaskRun& run);

}  // namespace qnw
