#pragma once
// H13 COPYPAR: copies the header parameters, the comment, or both, of a reference QN2/QN3
// file into the trailer of another file of the same kind and dimensions, leaving that
// file's data alone. The dialog model, the statement builder and the task body.
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kCopyOperSlot = NumberSlot("oper");

// Operation codes of the statement.
constexpr int kCopyParametersAndComment = 0;
constexpr int kCopyParametersOnly = 1;
constexpr int kCopyCommentOnly = 2;

struct CopyParFields {
    std::string inputName, outputName;  // full names chosen with the file buttons
    int checkedOper = kCopyParametersAndComment;  // the checked radio button's code, -1 none
};
struct CopyParValues {
    std::string fin, fout;
    int oper = kCopyParametersAndComment;
};
// `lastOper` is the operation of the last Execute, kept when no radio button is checked.
DialogOutcome<CopyParValues> ExecuteCopyPar(const CopyParFields& fields, int lastOper);

std::string BuildCopyParMacro(const CopyParValues& values);

// Where the copy starts, counted back from the end of both files, and how many bytes it
// moves; false for an unknown operation.
bool CopyParRange(int oper, int& fromEnd, int& count);

int RunCopyPar(TaskRun& run);

}  // namespace qnw
