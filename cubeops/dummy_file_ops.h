#pragma once
// H03 FILL_DUMMY: a new image or cube of the working directory's dimensions in which every
// value is one number (the null value included), a blank to be filled later. The dialog
// model, the statement builder, the information writer and the task body.
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// Numeric parameter slots of the keys.
constexpr int kNbdimSlot = NumberSlot("nbdim");
constexpr int kValueSlot = NumberSlot("value");

// The text the null-value button writes into the value edit.
inline constexpr const char* kFillDummyNullText = "-3.1E+38";

struct FillDummyFields {
    std::string outputName;     // full name chosen with the file button
    std::string editValue = "0.";
    bool create2D = false;      // "Create a 2D file" checked, else a cube
};
struct FillDummyValues {
    std::string fout;
    int nbdim = 3;
    float value = 0.0f;
};

// The output button takes a name ending in QN2 or QN3 (any case).
MaybeRefusal CheckFillDummyOutput(const std::string& path);
DialogOutcome<FillDummyValues> ExecuteFillDummy(const FillDummyFields& fields);

std::string BuildFillDummyMacro(const FillDummyValues& values);

void WriteFillDummyInfo(TaskBodyRuntime& body, const std::string& fout, int nbdim, float value);

int RunFillDummy(TaskRun& run);

}  // namespace qnw
