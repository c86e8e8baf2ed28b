#pragma once
// B13/D03 SUBSTR_CONT: from every spectrum of a cube a continuum level measured on that
// spectrum is subtracted (the mean of its three lowest channels, its lowest channel, the
// mean of all its channels, or its n-th channel in sorted order; for absorption spectra the
// channels sort the other way). The dialog model, the statement builder, the information
// writer and the task body.
#include <span>
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kContinuumOperSlot = NumberSlot("oper");
constexpr int kContinuumModeSlot = NumberSlot("mode_emiss");
constexpr int kContinuumNSlot = NumberSlot("n");
inline constexpr const char* kContinuumOutputExtension = "QN3";

struct ContinuumFields {
    std::string inputName, outputName;  // full names chosen with the file buttons
    int oper = 0;                       // 0 mean of 3 lowest, 1 lowest, 2 mean, 3 channel #n
    std::string editN = "1";
    bool absorption = false;
};
struct ContinuumValues {
    std::string fin, fout;
    int oper = 0, n = 1;
    bool absorption = false;
    std::string maskKeys;  // from the execution-mask dialog, "" without a mask
};
DialogOutcome<ContinuumValues> ExecuteContinuum(const ContinuumFields& fields);
MaybeRefusal CheckContinuumOutput(const std::string& path);

std::string BuildSubstrContMacro(const ContinuumValues& values);

std::string ContinuumOperationText(int oper);
void WriteSubstrContInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                         int oper, int modeEmiss, int n);

// The continuum level of a spectrum; `sorted` is a work buffer of the same size.
float ContinuumLevel(std::span<const float> spectrum, std::span<float> sorted, int oper,
                     int modeEmiss, int n);

int RunSubstrCont(TaskRun& run);

}  // namespace qnw
